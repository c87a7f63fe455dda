#!/usr/bin/env bash
# A viewer killed while reading (SIGTERM, SIGKILL) reopens where it was: the place is written soon
# after each turn, not only when the window closes cleanly. Arguments: the viewer, the folder
# holding the sample YearbookA.yb. Exits 77 (skipped) without Xvfb or xdotool.
set -u
viewer=$1 sample=$2
. "$(dirname "$0")/common.sh" killed_viewer Xvfb xdotool
export DISPLAY=":$((100 + RANDOM % 700))"
Xvfb "$DISPLAY" -screen 0 1026x768x24 -noreset >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" XDG_STATE_HOME="$work/state" YEARBOOK_VIEWER_SETTINGS="$work/settings.ini"
printf '[viewer]\nframePaceMs=0\n' >"$work/settings.ini"
cp "$sample/YearbookA.yb" "$work/book.yb"
state="$work/state/yearbook-viewer/books.ini"

start() {
    "$viewer" "$work/book.yb" >>"$work/viewer.log" 2>&1 &
    viewer_pid=$!
    pids+=("$viewer_pid")
    for _ in $(seq 200); do
        xdotool search --onlyvisible --pid "$viewer_pid" --name "Yearbook viewer" >/dev/null 2>&1 && break
        sleep 0.05
    done
    sleep 0.5
}
place() { sed -n 's/^leftPage=//p' "$state" 2>/dev/null; }
# Waits up to 5 s for the state file to hold the place: the write follows a turn by half a second.
await_place() {
    for _ in $(seq 100); do
        [ "$(place)" = "$1" ] && return 0
        sleep 0.05
    done
    echo "$2: the state file says left page '$(place)', not $1"
    return 1
}
turn() { xdotool mousemove 800 300 click 1; } # a click on the right page turns forward

failed=0
for signal in TERM KILL; do
    rm -rf "$work/state"
    start
    await_place 0 "SIG$signal, first start" || failed=1
    turn
    await_place 2 "SIG$signal, first turn" || failed=1
    turn
    await_place 4 "SIG$signal, second turn" || failed=1
    kill "-$signal" "$viewer_pid"
    wait "$viewer_pid" 2>/dev/null
    # Reopened at 4, one turn shows 6 (had it started at its beginning again, 2).
    start
    turn
    await_place 6 "SIG$signal, turn after the restart" || failed=1
    kill -TERM "$viewer_pid"
    wait "$viewer_pid" 2>/dev/null
    if ls "$work/state/yearbook-viewer/" | grep -qv '^books\.ini$'; then
        echo "SIG$signal: files left beside the state file: $(ls "$work/state/yearbook-viewer/")"
        failed=1
    fi
done
[ -s "$work/viewer.log" ] && cat "$work/viewer.log"
[ "$failed" -eq 0 ] && echo "a viewer killed with SIGTERM or SIGKILL reopened where it was"
exit "$failed"
