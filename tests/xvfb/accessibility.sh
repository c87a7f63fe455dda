#!/usr/bin/env bash
# The viewer's accessibility tree as a screen reader gets it over AT-SPI, in a real window under
# Xvfb on a private session bus. Arguments: the viewer, the folder holding the sample.
# Exits 77 (skipped) when Xvfb, D-Bus, the AT-SPI bus or Python's pyatspi is missing.
set -u
viewer=$1 sample=$2
. "$(dirname "$0")/common.sh" accessibility Xvfb dbus-run-session
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || { echo "accessibility: $launcher is missing; skipped"; exit 77; }
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "accessibility: python3-pyatspi is missing; skipped"; exit 77; }
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
mkdir -m 700 "$work/run"
mkdir "$work/home"
export DISPLAY=":$(head -n1 "$work/display")" XDG_RUNTIME_DIR="$work/run" HOME="$work/home" VIEWER="$viewer" \
    SAMPLE="$sample" SCRIPT="$(dirname "$0")/accessibility.py"
timeout 60 dbus-run-session -- bash -c '
    "'"$launcher"'" --launch-immediately >/dev/null 2>&1 &
    launcher=$!
    sleep 0.5
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$VIEWER" "$SAMPLE/YearbookA.yb" >"$XDG_RUNTIME_DIR/viewer.log" 2>&1 &
    viewer=$!
    /usr/bin/python3 "$SCRIPT"
    rc=$?
    kill "$viewer" "$launcher" 2>/dev/null
    exit $rc' 2>"$work/bus.log"
rc=$?
[ "$rc" -ne 0 ] && grep -v "fd limit" "$work/bus.log" | head -5
exit "$rc"
