#!/usr/bin/env bash
# In a real window under a window manager (openbox on Xvfb): after a message box, Escape on the
# open page list closes the list only; page keys then turn pages, and a second Escape closes the
# viewer. Arguments: the viewer, the folder holding the sample YearbookA.yb. Exits 77 (skipped)
# without Xvfb, openbox or xdotool.
set -u
viewer=$1 sample=$2
. "$(dirname "$0")/common.sh" escape_after_message Xvfb openbox xdotool import convert
export DISPLAY=":$((500 + RANDOM % 300))"
Xvfb "$DISPLAY" -screen 0 1026x768x24 -noreset >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 0.5
mkdir -m 700 "$work/run"
# No print service: Print then says so in a message box before anything else.
XDG_RUNTIME_DIR="$work/run" XDG_STATE_HOME="$work/state" YEARBOOK_VIEWER_SETTINGS="$work/none.ini" \
    CUPS_SERVER="$work/no-cups.sock" \
    "$viewer" "$sample/YearbookA.yb" >"$work/viewer.log" 2>&1 &
viewer_pid=$!
pids+=("$viewer_pid")
for _ in $(seq 200); do
    xdotool search --onlyvisible --name "Yearbook viewer" >/dev/null 2>&1 && break
    sleep 0.05
done
sleep 0.5
alive() { kill -0 "$viewer_pid" 2>/dev/null; }
# The colour at the left page's centre, to tell spreads apart.
left_colour() { import -window root "$work/shot.png" 2>/dev/null; convert "$work/shot.png" -crop 1x1+60+600 -depth 8 txt:- | sed -n 2p | awk '{print $3}'; }

windows() { xdotool search --onlyvisible --pid "$viewer_pid" --name . 2>/dev/null | wc -l; }
book_windows=$(windows)
xdotool mousemove 212 756 click 1 # Print
# Answer what comes up (the message; an older viewer asked which page first) until only the book is left.
seen=0
for _ in $(seq 40); do
    if [ "$(windows)" -gt "$book_windows" ]; then
        seen=1
        sleep 0.2
        xdotool key Return
    elif [ "$seen" -eq 1 ]; then
        break
    fi
    sleep 0.25
done
[ "$seen" -eq 1 ] || { echo "Print showed no message"; exit 1; }
sleep 0.5
before=$(left_colour)
xdotool mousemove 527 756 click 1 # open the page list
sleep 0.7
xdotool key Escape
sleep 1
alive || { echo "Escape on the open page list closed the viewer"; exit 1; }
xdotool key Right
for _ in $(seq 20); do
    after=$(left_colour)
    [ "$before" != "$after" ] && break
    sleep 0.25
done
[ "$before" != "$after" ] || { echo "Right did not turn the page after the list ($before)"; exit 1; }
xdotool key Escape
for _ in $(seq 20); do alive || break; sleep 0.25; done
alive && { echo "a second Escape did not close the viewer"; exit 1; }
echo "Escape closed the list, Right turned the page, Escape closed the viewer"
