#!/usr/bin/env bash
# The viewer under a Wayland compositor (weston, headless): it opens its window there and draws the
# open book into it. Wayland's own protocol log shows the window's title and the buffer of the
# window's size attached to its surface. Arguments: the viewer, the folder holding the sample.
# Exits 77 (skipped) without weston or Qt's Wayland plugin.
set -u
viewer=$1 sample=$2
. "$(dirname "$0")/common.sh" wayland weston
ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
    { echo "wayland: Qt's Wayland platform plugin (qt6-wayland) is missing; skipped"; exit 77; }
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" HOME="$work/home"
mkdir "$HOME"
weston --backend=headless-backend.so --socket=wayland-yb --idle-time=0 --width=1280 --height=1024 \
    >"$work/weston.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/wayland-yb" ] && break; sleep 0.05; done
[ -S "$XDG_RUNTIME_DIR/wayland-yb" ] || { cat "$work/weston.log"; echo "FAIL: weston did not start"; exit 1; }

# Four seconds of the viewer on the sample yearbook; it is still running when they are over.
WAYLAND_DISPLAY=wayland-yb QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client \
    timeout 4 "$viewer" "$sample/YearbookA.yb" >"$work/viewer.log" 2>&1
rc=$?
failed=0
[ "$rc" -eq 124 ] || { echo "FAIL: the viewer ended (status $rc) instead of running"; failed=1; }
grep -q 'xdg_toplevel@[0-9]*\.set_title("Yearbook viewer")' "$work/viewer.log" ||
    { echo "FAIL: no window titled Yearbook viewer"; failed=1; }
grep -q 'create_buffer(new id wl_buffer@[0-9]*, 0, 1026, 768,' "$work/viewer.log" ||
    { echo "FAIL: no 1026 x 768 buffer drawn"; failed=1; }
grep -q 'wl_surface@[0-9]*\.attach(wl_buffer' "$work/viewer.log" || { echo "FAIL: nothing attached"; failed=1; }
if [ "$failed" -ne 0 ]; then
    grep -v '^\[' "$work/viewer.log" | head -20
else
    echo "the viewer ran under weston and drew its 1026 x 768 window"
fi
exit "$failed"
