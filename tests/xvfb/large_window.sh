#!/usr/bin/env bash
# A real viewer on the sample books, its window resized to 20000 x 20000 and turned forward and back:
# the window keeps to its pixel bound and the pages are decoded no larger than their pictures, so the
# process's peak memory stays bounded.
# Arguments: the viewer, the folder holding the sample packages, the bound in MiB (default 768).
# Prints the peak before and after the resize. Exits 77 (skipped) without Xvfb or xdotool.
set -u
viewer=$1 sample=$2 boundMiB=${3:-768}
. "$(dirname "$0")/common.sh" large_window Xvfb xdotool

mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" XDG_STATE_HOME="$work/state" XDG_CACHE_HOME="$work/cache"
export YEARBOOK_VIEWER_SETTINGS="$work/settings.ini"
printf '[viewer]\nframePaceMs=0\n' > "$work/settings.ini"
export DISPLAY=":$((100 + RANDOM % 300))"
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -noreset >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
"$viewer" "$sample/YearbookA.yb" "$sample/Yearbook.yb" >"$work/viewer.log" 2>&1 &
pid=$!
pids+=("$pid")
wid=
for _ in $(seq 200); do
    wid=$(xdotool search --onlyvisible --name "Yearbook viewer" 2>/dev/null | head -n1)
    [ -n "$wid" ] && break
    sleep 0.05
done
[ -n "$wid" ] || { echo "the viewer never showed its window"; cat "$work/viewer.log"; exit 1; }
sleep 1
peak() { awk '/^VmHWM:/ { print int($2 / 1024) }' "/proc/$pid/status"; }
before=$(peak)

geometry() { xdotool getwindowgeometry "$wid" | awk '/Geometry/ { print $2 }'; }
shown=$(geometry)
xdotool windowsize "$wid" 20000 20000
for _ in $(seq 100); do
    [ "$(geometry)" != "$shown" ] && break
    sleep 0.1
done
sleep 2
echo "the window asked for 20000x20000 is $(geometry)"
# Forward and back: each turn decodes a spread at the new size and works ahead around it.
xdotool windowfocus "$wid" 2>/dev/null
for key in Right Right Left; do
    xdotool key "$key"
    sleep 1.5
done
kill -0 "$pid" 2>/dev/null || { echo "the viewer ended"; cat "$work/viewer.log"; exit 1; }
after=$(peak)
echo "peak memory: ${before} MiB at 1026 x 768, ${after} MiB after 20000 x 20000 and three turns (bound ${boundMiB} MiB)"
[ "$after" -le "$boundMiB" ] || { echo "the large window took more than ${boundMiB} MiB"; exit 1; }
