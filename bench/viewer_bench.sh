#!/usr/bin/env bash
# Viewer benchmarks on generated photo-like pages (quality 90): spread loading, wipe frames, memory.
# Usage: bench/viewer_bench.sh [BUILD_DIR]   (build first: scripts/build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$(cd "${1:-build}/bin" && pwd)"
work=$(mktemp -d "${TMPDIR:-/var/tmp}/yb-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

echo "Generating pages..."
"$bin/make_sample_pages" "$work/a4" 2480 3508 --pages 1 --front 0 --photo --quality 90
"$bin/make_sample_pages" "$work/a5" 1654 2339 --pages 25 --front 0 --photo --quality 90
mkdir "$work/spread" "$work/book"
cp "$work/a4/P01.jpg" "$work/spread/P1.jpg"
cp "$work/a5/P01.jpg" "$work/spread/P2.jpg"
"$bin/yb" pack "$work/spread" "$work/spread.yb" >/dev/null
for i in $(seq 0 499); do
    ln "$work/a5/P$(printf %02d $((i % 25 + 1))).jpg" "$work/book/P$(printf %03d "$i").jpg"
done
"$bin/yb" pack "$work/book" "$work/book.yb" >/dev/null
"$bin/yb" pack "$work/a5" "$work/small.yb" >/dev/null

"$bin/viewer_bench" spread "$work/spread.yb"
"$bin/viewer_bench" wipe "$work/small.yb"
QT_SCALE_FACTOR=2 "$bin/viewer_bench" wipe "$work/small.yb"
"$bin/viewer_bench" memory "$work/book.yb"

# Zoom: the viewer's time against djpeg decoding the same page at full size, net of djpeg's start-up.
"$bin/yb" extract "$work/spread.yb" 0 "$work/zoom.jpg"
"$bin/make_sample_pages" "$work/tiny" 8 8 --pages 1 --front 0
# The median, lowest and highest of 7 runs of a command, in ms.
runs_ms() {
    local times=()
    for _ in 1 2 3 4 5 6 7; do
        local t0; t0=$(date +%s%N); "$@" >/dev/null; local t1; t1=$(date +%s%N)
        times+=($(( (t1 - t0) / 1000 )))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{v[NR]=$1/1000} END {printf "%.1f %.1f %.1f\n", v[4], v[1], v[7]}'
}
read -r djpeg_ms djpeg_lo djpeg_hi < <(runs_ms djpeg -outfile /dev/null "$work/zoom.jpg")
read -r start_ms start_lo start_hi < <(runs_ms djpeg -outfile /dev/null "$work/tiny/P01.jpg")
zoom_line=$("$bin/viewer_bench" zoom "$work/spread.yb")
zoom_ms=$(echo "$zoom_line" | sed -E 's/.* page ([0-9.]+) ms.*/\1/')
echo "(zoom) $zoom_line"
echo "       djpeg decoding the same page at full size to /dev/null, net of djpeg's own start-up (an 8x8"
echo "       picture): $(awk -v a="$djpeg_ms" -v b="$start_ms" 'BEGIN{printf "%.1f", a-b}') ms" \
     "(runs $djpeg_lo-$djpeg_hi ms; start-up $start_ms ms, $start_lo-$start_hi)"
echo "       ratio $(awk -v z="$zoom_ms" -v a="$djpeg_ms" -v b="$start_ms" 'BEGIN{printf "%.2f", z/(a-b)}') (goal <= 1.0)"
