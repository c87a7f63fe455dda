#!/usr/bin/env bash
# The viewer against Evince, timed from outside in real windows under Xvfb with openbox: a book of
# 40 photo-like pages (quality 90) at two page sizes, packed with `yb pack` for the viewer and
# zipped as a CBZ for Evince (dual page, odd pages left, fit page). Two window modes: the design
# size (Evince in full screen on a 1026 x 768 screen, so both show pages of about the same size),
# and maximised by the window manager on a 1280 x 1024 screen (openbox maximises every new window,
# as most window managers do). Beside them the floor: turn_floor, a few dozen lines of Qt that
# decode and scale every page before its window shows and only paint on a key. turn_watch sends the keys through XTest and
# watches one pixel patch on each page; each viewer runs RUNS times (default 3) and each figure is
# the median over the runs, with the spread (lowest-highest) beside it.
# Set-up, once: scripts/install-deps.sh --bench (Evince, XTest headers); then scripts/build.sh.
# With `indexing` as third argument it measures, at the design size, on the 2480 x 3508 book: the
# viewer's turns while it indexes the book (no index anywhere, the turns begin past the indexer's
# start delay; its reading helper reads the pages) against the turns with the book's index beside
# the package (made first with `yb index`, so nothing is indexed), with the peak RSS of both, and
# Evince on the same book in the same run (the viewer's own process against Evince's).
# Usage: bench/turn_bench.sh [BUILD_DIR] [RUNS] [indexing]
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$(cd "${1:-build}/bin" && pwd)"
runs=${2:-3}
mode=${3:-}
for tool in Xvfb openbox evince zip "$bin/turn_watch" "$bin/turn_floor"; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh --bench and build" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/var/tmp}/yb-turns.XXXXXX")
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"' EXIT

start_display() { # screen size, openbox rc file
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null || true
    pids=()
    export DISPLAY=":$((400 + RANDOM % 200))"
    Xvfb "$DISPLAY" -screen 0 "$1"x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
    openbox --config-file "$2" >/dev/null 2>&1 &
    pids+=($!)
    sleep 0.5
}
# openbox as it comes, and openbox maximising every new window.
printf '<?xml version="1.0"?>\n<openbox_config xmlns="http://openbox.org/3.4/rc"/>\n' > "$work/plain.xml"
cat > "$work/maximise.xml" <<'RC'
<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <applications><application class="*"><maximized>yes</maximized></application></applications>
</openbox_config>
RC

# Both programs on a private home: no settings or history of the user's own take part.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.state" \
    XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings" "$XDG_STATE_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export YEARBOOK_VIEWER_SETTINGS="$work/viewer.ini"
printf '[viewer]\nframePaceMs=0\n' > "$YEARBOOK_VIEWER_SETTINGS"
# Evince reads its defaults through GSettings; the keyfile backend needs no session bus.
export GSETTINGS_BACKEND=keyfile NO_AT_BRIDGE=1
cat > "$XDG_CONFIG_HOME/glib-2.0/settings/keyfile" <<'EOF'
[org/gnome/evince/default]
continuous=false
dual-page=true
dual-page-odd-left=true
sizing-mode='fit-page'
show-sidebar=false
EOF

summary() { # the median and the lowest-highest of a list of numbers
    sort -n | awk '{v[NR]=$1} END {printf "%.1f %.1f-%.1f", v[int((NR+1)/2)], v[1], v[NR]}'
}
figure() { grep -o "$1=[-0-9.]*" | cut -d= -f2 || true; }

measure() { # name, result file, command...
    local name=$1 out=$2
    shift 2
    : > "$out"
    for _ in $(seq "$runs"); do
        # Each run opens the book at its start: the place an earlier run left it at is forgotten.
        rm -rf "$XDG_STATE_HOME/yearbook-viewer"
        "$bin/turn_watch" 40 0 20 -- "$@" >> "$out" 2>>"$work/errors" || echo "  $name: a run failed ($(tail -1 "$work/errors"))" >&2
        sleep 0.3
    done
}

row() { # label, key, ours file, Evince file, goal ratio
    local ours evince
    ours=$(figure "$2" < "$3" | summary)
    evince=$(figure "$2" < "$4" | summary)
    awk -v l="$1" -v o="$ours" -v e="$evince" -v g="$5" 'BEGIN {
        split(o, a, " "); split(e, b, " ");
        if (a[1] <= 0 || b[1] <= 0) { printf "  %-28s %9s  %9s  no figure (a run failed)\n", l, a[1], b[1]; exit }
        r = a[1] / b[1];
        printf "  %-28s %9s (%s)  %9s (%s)  %6.2f  %s\n", l, a[1], a[2], b[1], b[2], r, (r <= g ? "meets <= " g : "MISSES <= " g) }'
}

if [ "$mode" = indexing ]; then
    start_display 1026x768 "$work/plain.xml"
    book="$work/book-2480"
    "$bin/make_sample_pages" "$book" 2480 3508 --pages 40 --front 0 --photo --quality 90 >/dev/null
    # The same package twice: one with its index beside it (nothing to index), one without.
    mkdir -p "$work/plain" "$work/indexed"
    "$bin/yb" pack "$book" "$work/plain/book.yb" >/dev/null
    (cd "$book" && zip -q -0 "$work/book.cbz" P*.jpg)
    cp "$work/plain/book.yb" "$work/indexed/book.yb"
    start=$(date +%s)
    "$bin/yb" index "$work/indexed/book.yb" --quiet >/dev/null 2>&1 || { echo "yb index failed" >&2; exit 1; }
    echo "(yb index of the 40 pages: $(( $(date +%s) - start )) s)"
    # Indexing starts a few seconds after the book opens: the turns begin once it runs. The two
    # kinds of run take turns, so that the load of the machine falls on both alike.
    settle=${INDEXING_SETTLE_MS:-8000}
    # INDEXING_QUIET_MS: how long indexing waits after a turn (the viewer's own default when unset;
    # 0 reads pages between the turns, the helper stopped only while a spread decodes).
    [ -n "${INDEXING_QUIET_MS:-}" ] && printf '[search]\nquietAfterTurnMs=%s\n' "$INDEXING_QUIET_MS" >> "$YEARBOOK_VIEWER_SETTINGS"
    : > "$work/turns-indexing"
    : > "$work/turns-indexed"
    : > "$work/turns-evince"
    for _ in $(seq "$runs"); do
        for kind in plain indexed evince; do
            out="$work/turns-indexed"
            command=("$bin/yearbook-viewer" "$work/$kind/book.yb")
            [ "$kind" = plain ] && out="$work/turns-indexing"
            [ "$kind" = evince ] && out="$work/turns-evince" command=(evince --fullscreen "$work/book.cbz")
            rm -rf "$XDG_STATE_HOME/yearbook-viewer" "$XDG_CACHE_HOME/yearbook-viewer/index"
            TURN_WATCH_SETTLE_MS=$settle "$bin/turn_watch" 40 0 20 -- "${command[@]}" \
                >> "$out" 2>>"$work/errors" || echo "  $kind: a run failed ($(tail -1 "$work/errors"))" >&2
            sleep 0.3
        done
    done
    echo "2480 x 3508 pages (40, quality 90), design size, $runs runs each: median (lowest-highest)"
    printf "  %-28s %20s %20s  %6s\n" "" "while indexing" "index beside" "ratio"
    row "key -> new spread, median" turn_median "$work/turns-indexing" "$work/turns-indexed" 1.2
    row "key -> new spread, worst" turn_worst "$work/turns-indexing" "$work/turns-indexed" 1.5
    row "fast flipping, lag (ms)" flip "$work/turns-indexing" "$work/turns-indexed" 1.2
    row "peak RSS (KiB)" rss "$work/turns-indexing" "$work/turns-indexed" 1.2
    printf "  %-28s %20s %20s  %6s\n" "" "while indexing" "Evince" "ratio"
    row "peak RSS (KiB)" rss "$work/turns-indexing" "$work/turns-evince" 1.0
    echo "The turns begin ${settle} ms after the first spread shows (past the indexer's start delay);"
    echo "indexing waits ${INDEXING_QUIET_MS:-the default} ms after each turn. Peak RSS: the viewer's own process."
    exit 0
fi

for mode in design maximised; do
if [ "$mode" = design ]; then
    start_display 1026x768 "$work/plain.xml"
    evince_args=(--fullscreen)
else
    start_display 1280x1024 "$work/maximise.xml"
    evince_args=()
fi
echo "== window: $mode ($( [ "$mode" = design ] && echo '1026 x 768 screen, the viewer at its design size, Evince in full screen' || echo '1280 x 1024 screen, every window maximised by openbox'))"
for size in "2480 3508" "1654 2339"; do
    set -- $size
    book="$work/book-$1"
    if [ ! -f "$work/book-$1.yb" ]; then
        "$bin/make_sample_pages" "$book" "$1" "$2" --pages 40 --front 0 --photo --quality 90 >/dev/null
        "$bin/yb" pack "$book" "$work/book-$1.yb" >/dev/null
        (cd "$book" && zip -q -0 "$work/book-$1.cbz" P*.jpg)
    fi
    measure viewer "$work/ours-$1" "$bin/yearbook-viewer" "$work/book-$1.yb"
    measure evince "$work/evince-$1" evince "${evince_args[@]}" "$work/book-$1.cbz"
    measure floor "$work/floor-$1" "$bin/turn_floor" "$work/book-$1.yb"
    echo "$1 x $2 pages (40, quality 90), $runs runs each: median (lowest-highest), ours / Evince"
    printf "  %-28s %20s %20s  %6s\n" "" "this viewer" "Evince" "ratio"
    row "launch -> first spread (ms)" launch "$work/ours-$1" "$work/evince-$1" 0.3
    row "key -> new spread, median" turn_median "$work/ours-$1" "$work/evince-$1" 0.5
    row "key -> new spread, worst" turn_worst "$work/ours-$1" "$work/evince-$1" 1.0
    row "fast flipping, lag (ms)" flip "$work/ours-$1" "$work/evince-$1" 1.0
    row "peak RSS (KiB)" rss "$work/ours-$1" "$work/evince-$1" 1.0
    row "main thread CPU a turn (ms)" turn_cpu "$work/ours-$1" "$work/evince-$1" 1.0
    echo "  against the floor (this viewer / turn_floor):"
    row "key -> new spread, median" turn_median "$work/ours-$1" "$work/floor-$1" 1.2
    row "key -> new spread, worst" turn_worst "$work/ours-$1" "$work/floor-$1" 1.2
    # The wipe on, at its default pace: how soon its first frame shows (Evince has no wipe).
    printf '[viewer]\nframePaceMs=16\n' > "$work/paced.ini"
    : > "$work/frame-$1"
    for _ in $(seq "$runs"); do
        rm -rf "$XDG_STATE_HOME/yearbook-viewer"
        YEARBOOK_VIEWER_SETTINGS="$work/paced.ini" "$bin/turn_watch" 40 0 10 first-frame -- \
            "$bin/yearbook-viewer" "$work/book-$1.yb" >> "$work/frame-$1" 2>>"$work/errors" || echo "  a run failed" >&2
    done
    first=$(figure first_frame_median < "$work/frame-$1" | summary)
    worst=$(figure first_frame_worst < "$work/frame-$1" | summary)
    echo "  key -> first wipe frame, wipe on (16 ms a frame): median ${first%% *} ms (${first#* }), worst ${worst%% *} ms (${worst#* }) (goal <= 20 ms)"
done
done
echo "Each turn: the Right key sent through XTest until both page patches show the new spread's colours;"
echo "20 turns a run (10 forward, 10 back), 0.3 s apart. Fast flipping: ten keys 0.1 s apart, then the lag until the tenth spread shows."
echo "Launch: from fork until the first spread shows. Peak RSS: VmHWM of the program's own process."
echo "Main thread CPU: its user and system time over the 20 turns (pauses included), per turn; our goal is"
echo "under 10 ms a turn from the pages decoded ahead."
