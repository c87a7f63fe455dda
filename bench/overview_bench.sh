#!/usr/bin/env bash
# The page overview of a book of 1000 photo-like scans of 2480 x 3508 (quality 80, so that 1000 fit
# in one package), measured twice:
# - every thumbnail, as the overview makes them, against djpeg -scale 1/8 of every page on as many
#   processes as the overview has workers (overview_bench);
# - from outside, in the viewer's window under Xvfb with openbox (1026 x 768, as turn_bench's design
#   size): the G key until the last thumbnail of the first screenful shows (turn_watch overview,
#   RUNS runs, the median), against djpeg -scale 1/8 of the pages of that screenful (as many as
#   showed), on the same number of processes, in the same run. The reference only decodes: the
#   viewer's figure also holds reading the package, the overview's opening, painting, the X server
#   and the watcher's polling.
# Usage: bench/overview_bench.sh [BUILD_DIR] [PAGES] [RUNS]   (build first: scripts/build.sh;
# the window part needs scripts/install-deps.sh --bench, as turn_bench.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$(cd "${1:-build}/bin" && pwd)"
pages=${2:-1000}
runs=${3:-5}
work=$(mktemp -d "${TMPDIR:-/var/tmp}/yb-bench.XXXXXX")
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"' EXIT

echo "Generating $pages pages..."
"$bin/make_sample_pages" "$work/pages" 2480 3508 --pages "$pages" --front 0 --photo --quality 80 >/dev/null
"$bin/yb" pack "$work/pages" "$work/book.yb" >/dev/null
"$bin/overview_bench" "$work/book.yb" "$work/pages"

for tool in Xvfb openbox xdotool "$bin/turn_watch" "$bin/yearbook-viewer"; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: no window figures (scripts/install-deps.sh --bench)" >&2; exit 0; }
done
export DISPLAY=":$((400 + RANDOM % 200))"
Xvfb "$DISPLAY" -screen 0 1026x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
printf '<?xml version="1.0"?>\n<openbox_config xmlns="http://openbox.org/3.4/rc"/>\n' > "$work/openbox.xml"
openbox --config-file "$work/openbox.xml" >/dev/null 2>&1 &
pids+=($!)
sleep 0.5
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.state" \
    XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export YEARBOOK_VIEWER_SETTINGS="$work/viewer.ini"
# No indexing during the runs: a book this large waits to be asked (the runs also end before the start delay).
printf '[viewer]\nframePaceMs=0\n[search]\naskAbovePages=0\n' > "$YEARBOOK_VIEWER_SETTINGS"
workers=$(( $(nproc) < 4 ? $(nproc) : 4 )) # the thumbnail loader's
files=("$work/pages"/*.jpg)
: > "$work/shown"
: > "$work/djpeg"
for _ in $(seq "$runs"); do
    rm -rf "$XDG_STATE_HOME/yearbook-viewer"
    if ! out=$("$bin/turn_watch" "$pages" 0 0 overview -- "$bin/yearbook-viewer" "$work/book.yb" 2>>"$work/errors"); then
        echo "  a run failed ($(tail -1 "$work/errors"))" >&2
        continue
    fi
    echo "$out" >> "$work/shown"
    shown=$(echo "$out" | grep -o 'thumbnails=[0-9]*' | cut -d= -f2)
    start=$(date +%s%N)
    printf '%s\n' "${files[@]:0:shown}" | xargs -P "$workers" -n 1 djpeg -scale 1/8 -outfile /dev/null
    echo $(( ($(date +%s%N) - start) / 1000 )) >> "$work/djpeg"
    sleep 0.3
done
median() { sort -n | awk '{v[NR]=$1} END {if (NR) printf "%.1f", v[int((NR+1)/2)]; else print -1}'; }
ours=$(grep -o 'overview_first_screen=[0-9.]*' "$work/shown" | cut -d= -f2 | median)
ref=$(awk '{print $1 / 1000}' "$work/djpeg" | median)
count=$(grep -o 'thumbnails=[0-9]*' "$work/shown" | cut -d= -f2 | median)
awk -v o="$ours" -v r="$ref" -v n="$count" -v w="$workers" -v runs="$runs" 'BEGIN {
    if (o <= 0 || r <= 0) { print "key -> first screenful of thumbnails: no figure (the runs failed)"; exit }
    q = o / r;
    printf "key -> first screenful of thumbnails (%d in view), median of %d runs: %.1f ms; djpeg -scale 1/8 of those %d pages on %d processes: %.1f ms; ratio %.2f %s\n",
        n, runs, o, n, w, r, q, (q <= 1.2 ? "meets <= 1.2" : "MISSES <= 1.2") }'
