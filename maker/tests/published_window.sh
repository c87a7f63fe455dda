#!/usr/bin/env bash
# A book made from a PDF with yb make and put on nginx with yb publish, opened by the viewer in a
# real window under Xvfb: with the SQLite catalogue and with the static catalogue, under page
# sources 2 (the package) and 3 (single pages), the window shows the book's pages by colour, before
# and after a turn. Runs under tests/http/with_nginx.sh.
# Usage: published_window.sh VIEWER YB MAKE_TEST_PDF
set -u
viewer=$1 yb=$2 make_pdf=$3
. "$(dirname "$0")/../../tests/xvfb/common.sh" published_window Xvfb xdotool import convert
[ -n "${YB_HTTP_ROOT:-}" ] || { echo "published_window: runs under tests/http/with_nginx.sh; skipped"; exit 77; }

QT_QPA_PLATFORM=offscreen "$make_pdf" "$work/book.pdf" 12 >/dev/null 2>&1 || exit 1
"$yb" make "$work/book.pdf" "$work/book" --quiet || exit 1
mkdir -p "$YB_HTTP_ROOT/yearbooks"
"$yb" publish "$work/book" "$YB_HTTP_ROOT/yearbooks" --id 19 --bookdir class2026 \
    --catalogue "sqlite:$work/catalogue.sqlite" >/dev/null || exit 1

mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" YEARBOOK_VIEWER_SETTINGS="$work/settings.ini"
screen=":$((100 + RANDOM % 300))"
Xvfb "$screen" -screen 0 1026x768x24 -noreset >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do DISPLAY=$screen xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done

# Mean colours as "R G B": of a page of the made book, and of the two page tiles on the screen.
rgb() { grep -v '^#' | sed -E 's/.*\(([0-9.]+),([0-9.]+),([0-9.]+).*/\1 \2 \3/' | awk '{printf "%d %d %d\n", $1, $2, $3}'; }
pagemean() {
    "$yb" extract "$work/book/YearbookA.yb" "$1" "$work/p.jpg" >/dev/null && convert "$work/p.jpg" -resize '1x1!' -depth 8 txt:- | rgb
}
close() { # two "R G B" within 12 on every channel
    set -- $1 $2
    local d; for d in $(( $1 - $4 )) $(( $2 - $5 )) $(( $3 - $6 )); do [ "${d#-}" -le 12 ] || return 1; done
}
# Where the window is (it need not fill the screen): X Y WIDTH HEIGHT.
window() {
    local wid
    wid=$(DISPLAY=$screen xdotool search --onlyvisible --name "Yearbook viewer" 2>/dev/null | head -n1)
    [ -n "$wid" ] && DISPLAY=$screen xdotool getwindowgeometry --shell "$wid" |
        awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}'
}
patch() { # mean colour of a 20 x 20 patch around X Y of the last shot
    convert "$work/shot.png" -crop "20x20+$(($1 - 10))+$(($2 - 10))" +repage -resize '1x1!' -depth 8 txt:- | rgb
}
shows() { # left page index; waits up to 10 s for the window to show it and the next page
    local try x y w h left right
    for try in $(seq 20); do
        read -r x y w h <<<"$(window)"
        if [ -n "${h:-}" ]; then
            DISPLAY=$screen import -window root "$work/shot.png" 2>/dev/null
            # The pages' centres: the window's halves above its bar.
            left=$(patch $((x + w / 4)) $((y + h / 2 - 20)))
            right=$(patch $((x + 3 * w / 4)) $((y + h / 2 - 20)))
            close "$left" "$(pagemean "$1")" && close "$right" "$(pagemean $(($1 + 1)))" && return 0
        fi
        sleep 0.5
    done
    echo "shows ($left) ($right) where pages $1 and $(($1 + 1)) belong"
    return 1
}

failed=0
for run in "sqlite 2" "sqlite 3" "http 2" "http 3"; do
    set -- $run
    printf '[viewer]\nframePaceMs=0\n[source]\npageSource=%s\nyearbookId=19\n[server]\nhost=127.0.0.1:%s\n[catalogue]\ntype=%s\nfile=%s\nurl=http://127.0.0.1:%s/yearbooks/catalogue/\n' \
        "$2" "$YB_HTTP_PORT" "$1" "$work/catalogue.sqlite" "$YB_HTTP_PORT" > "$work/settings.ini"
    # Each run downloads afresh, and opens the book at its beginning: the place an earlier run left
    # the same book at is kept apart.
    XDG_CACHE_HOME="$work/cache-$1-$2" XDG_STATE_HOME="$work/state-$1-$2" DISPLAY=$screen "$viewer" >"$work/viewer.log" 2>&1 &
    pid=$!
    ok=1
    shows 0 || ok=0
    # A click on the right page turns to the next spread.
    read -r x y w h <<<"$(window)"
    DISPLAY=$screen xdotool mousemove $((x + 3 * w / 4)) $((y + h / 2)) click 1
    shows 2 || ok=0
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    if [ "$ok" = 1 ]; then
        echo "catalogue $1, page source $2: the window shows the published pages"
    else
        echo "catalogue $1, page source $2: FAILED"
        cat "$work/viewer.log"
        failed=1
    fi
done
exit "$failed"
