#!/usr/bin/env bash
# In real windows under a window manager (openbox on Xvfb), with the viewer moved off the screen's
# centre: the keys list (F1), the question which page to zoom (a small box) and the zoom window
# come up centred over the viewer. Arguments: the viewer, the folder holding the sample packages.
# Exits 77 (skipped) without Xvfb, openbox or xdotool.
set -u
viewer=$1 sample=$2
. "$(dirname "$0")/common.sh" dialogs_over_viewer Xvfb openbox xdotool
export DISPLAY=":$((500 + RANDOM % 300))"
Xvfb "$DISPLAY" -screen 0 1600x1000x24 -noreset >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 0.5
mkdir -m 700 "$work/run"
XDG_RUNTIME_DIR="$work/run" XDG_STATE_HOME="$work/state" XDG_CACHE_HOME="$work/cache" \
    YEARBOOK_VIEWER_SETTINGS="$work/none.ini" \
    "$viewer" "$sample/YearbookA.yb" "$sample/Yearbook.yb" >"$work/viewer.log" 2>&1 &
viewer_pid=$!
pids+=("$viewer_pid")
book=
for _ in $(seq 200); do
    book=$(xdotool search --onlyvisible --pid "$viewer_pid" --name "Yearbook viewer" 2>/dev/null | head -n1)
    [ -n "$book" ] && break
    sleep 0.05
done
[ -n "$book" ] || { echo "the viewer never showed its window"; cat "$work/viewer.log"; exit 1; }
sleep 1
# Off the screen's centre, so that "over the viewer" and "in the middle of the screen" differ.
xdotool windowmove "$book" 40 30
sleep 0.7
xdotool windowfocus "$book" 2>/dev/null
# x y width height of a window
geometry() {
    xdotool getwindowgeometry "$1" | awk '/Position/ { split($2, p, ","); x = p[1]; y = p[2] }
                                         /Geometry/ { split($2, g, "x"); print x, y, g[1], g[2] }'
}
read -r bx by bw bh < <(geometry "$book")
bcx=$((bx + bw / 2)) bcy=$((by + bh / 2))
# The viewer's window that is not the book's, once it is up.
other() {
    for _ in $(seq 80); do
        for w in $(xdotool search --onlyvisible --pid "$viewer_pid" --name . 2>/dev/null); do
            [ "$w" != "$book" ] && { echo "$w"; return; }
        done
        sleep 0.1
    done
}
failed=0
# Centred over the viewer within a title bar's height.
check() { # what, window, largest width, largest height
    local what=$1 w=$2 maxw=$3 maxh=$4 x y width height
    [ -n "$w" ] || { echo "FAIL: $what did not come up"; failed=1; return; }
    sleep 0.3
    read -r x y width height < <(geometry "$w")
    local dx=$((x + width / 2 - bcx)) dy=$((y + height / 2 - bcy))
    if [ "${dx#-}" -gt 30 ] || [ "${dy#-}" -gt 30 ] || [ "$width" -gt "$maxw" ] || [ "$height" -gt "$maxh" ]; then
        echo "FAIL: $what at $x,$y ${width}x$height, the viewer at $bx,$by ${bw}x$bh"
        failed=1
    else
        echo "$what: ${width}x$height, its centre $dx,$dy from the viewer's"
    fi
}
gone() { for _ in $(seq 40); do [ -z "$(other)" ] && return; sleep 0.1; done; }

xdotool key F1
check "the keys list" "$(other)" 900 700
xdotool key Return
sleep 0.5
xdotool key z
question=$(other)
check "the question which page" "$question" 320 260
xdotool key Return
sleep 1.5
check "the zoom window" "$(other)" $((bw + 10)) $((bh + 10))
xdotool key Escape
[ "$failed" -eq 0 ] && echo "the keys list, the question and the zoom came up over the viewer"
exit "$failed"
