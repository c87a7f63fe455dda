#!/usr/bin/env bash
# Two viewers of one user, on two books, turned in turn in real windows under Xvfb: each must always
# show its own book's pages (they once shared one page file). Arguments: the viewer, the yb tool,
# the folder holding the sample Yearbook.yb (full size: big pages make the viewers' fetches
# overlap). Exits 77 (skipped) without Xvfb, xdotool or ImageMagick.
set -u
viewer=$1 yb=$2 sample=$3
. "$(dirname "$0")/common.sh" two_viewers Xvfb xdotool import convert

# Book 2 is the sample without its two front pages: at every spread the books show other pages.
"$yb" unpack "$sample/Yearbook.yb" "$work/pages" >/dev/null || exit 1
cp "$sample/Yearbook.yb" "$work/book1.yb"
rm "$work"/pages/A*.jpg
"$yb" pack "$work/pages" "$work/book2.yb" >/dev/null || exit 1

# Each viewer on a display of its own, the size of its window, so neither covers the other; they
# share what matters here: the user and the private folder.
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" XDG_STATE_HOME="$work/state" YEARBOOK_VIEWER_SETTINGS="$work/settings.ini"
printf '[viewer]\nframePaceMs=0\n' > "$work/settings.ini"
base=$((100 + RANDOM % 300))
declare -A screen
for book in 1 2; do
    screen[$book]=":$((base + book))"
    Xvfb "${screen[$book]}" -screen 0 1026x768x24 -noreset >/dev/null 2>&1 &
    pids+=($!)
done
for book in 1 2; do
    for _ in $(seq 100); do DISPLAY=${screen[$book]} xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
    DISPLAY=${screen[$book]} "$viewer" "$work/book$book.yb" >"$work/viewer$book.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    for _ in $(seq 200); do
        wid=$(DISPLAY=${screen[$book]} xdotool search --onlyvisible --name "Yearbook viewer" 2>/dev/null | head -n1)
        [ -n "$wid" ] && break
        sleep 0.05
    done
    [ -n "$wid" ] || { echo "viewer $book never showed its window"; cat "$work/viewer$book.log"; exit 1; }
done
sleep 0.5

# The mean colour of a region, as "R G B" in 0..255.
mean() { convert "$1" -crop "$2" +repage -resize '1x1!' -depth 8 txt:- | sed -n 2p | sed -E 's/.*\(([0-9.]+),([0-9.]+),([0-9.]+).*/\1 \2 \3/' | awk '{printf "%d %d %d", $1, $2, $3}'; }
close() { # two "R G B" within 12 on every channel
    set -- $1 $2
    local d; for d in $(( $1 - $4 )) $(( $2 - $5 )) $(( $3 - $6 )); do [ "${d#-}" -le 12 ] || return 1; done
}
pagemean() { # book, page index; worked out once per page
    local cached="$work/mean-$1-$2"
    if [ ! -f "$cached" ]; then
        if "$yb" extract "$work/book$1.yb" "$2" "$work/p.jpg" >/dev/null 2>&1; then
            convert "$work/p.jpg" -resize '1x1!' -depth 8 txt:- | sed -n 2p |
                sed -E 's/.*\(([0-9.]+),([0-9.]+),([0-9.]+).*/\1 \2 \3/' | awk '{printf "%d %d %d", $1, $2, $3}' >"$cached"
        else
            echo none >"$cached"
        fi
    fi
    cat "$cached"
}
verify() { # book, left page index shown; waits up to 5 s for the turn to show
    local try
    for try in $(seq 10); do
        verify_once "$@" >"$work/why" && return 0
        sleep 0.5
    done
    cat "$work/why"
    return 1
}
verify_once() {
    DISPLAY=${screen[$1]} import -window root "$work/shot.png" 2>/dev/null
    # Both pages' mean colours from one call: the two 513 x 744 tiles, each shrunk to a pixel.
    local means side index got want
    means=$(convert "$work/shot.png" -crop 1026x744+0+0 +repage -crop 513x744 -resize '1x1!' -depth 8 txt:- |
        grep -v '^#' | sed -E 's/.*\(([0-9.]+),([0-9.]+),([0-9.]+).*/\1 \2 \3/' | awk '{printf "%d %d %d\n", $1, $2, $3}')
    for side in 0 1; do
        index=$(($2 + side))
        got=$(echo "$means" | sed -n "$((side + 1))p")
        want=$(pagemean "$1" "$index")
        [ "$want" = none ] && continue
        if ! close "$got" "$want"; then
            echo "viewer $1 shows ($got) where page $index of its own book ($want) belongs"
            return 1
        fi
    done
}

failed=0
left=(0 0 0)
for round in 1 2 3 4 5 6 7 8 9 10; do
    # A click on the right page turns forward; the two viewers turn at the same moment, so their
    # fetches overlap.
    for book in 1 2; do
        DISPLAY=${screen[$book]} xdotool mousemove 800 300 click 1 &
        left[$book]=$((left[book] + 2))
    done
    wait "$!"
    sleep 0.3
    verify 1 "${left[1]}" || failed=1
    verify 2 "${left[2]}" || failed=1
done
if [ -s "$work/viewer1.log" ] || [ -s "$work/viewer2.log" ]; then
    cat "$work/viewer1.log" "$work/viewer2.log"
fi
[ "$failed" -eq 0 ] && echo "both viewers showed their own pages through ${round} rounds"
exit "$failed"
