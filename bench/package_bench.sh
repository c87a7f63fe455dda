#!/usr/bin/env bash
# Package benchmarks on a generated 1000-page package of about 300 MB, each against a reference
# measured in the same run:
#   (a) yb unpack (every page through the reader)  vs  cp of the package file
#   (b) opening the package                        in microseconds
#   (c) yb pack of the folder                      vs  cat of the same files into one file
# Usage: bench/package_bench.sh [BUILD_DIR]   (build first: scripts/build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${1:-build}/bin"
runs=5
work=$(mktemp -d "${TMPDIR:-/var/tmp}/yb-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "Generating 1000 photo-like pages..."
"$bin/make_sample_pages" "$work/src" 720 1020 --pages 50 --front 0 --photo --quality 90
mkdir "$work/pages"
for i in $(seq 0 999); do
    cp "$work/src/P$(printf %02d $((i % 50 + 1))).jpg" "$work/pages/P$(printf %04d "$i").jpg"
done
"$bin/yb" pack "$work/pages" "$work/pkg.yb" >/dev/null
echo "package: $(stat -c %s "$work/pkg.yb") bytes, $(ls "$work/pages" | wc -l) pages"

now() { date +%s%N; }
# wall time in ms of $runs runs of "$@", with $prepare run untimed before each: "median lowest-highest"
median_ms() {
    local times=()
    for _ in $(seq $runs); do
        eval "$prepare"
        local t0; t0=$(now)
        "$@" >/dev/null
        local t1; t1=$(now)
        times+=($(( (t1 - t0) / 1000 )))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{v[NR]=$1/1000} END {printf "%.1f %.1f-%.1f", v[int((NR+1)/2)], v[1], v[NR]}'
}
# The ratio of two medians.
ratio() { awk -v a="${1%% *}" -v b="${2%% *}" 'BEGIN { printf "%.2f", a / b }'; }
# "median ms (lowest-highest)"
ms() { echo "${1%% *} ms (${1#* })"; }

# Warm the page cache for both sides alike.
cat "$work/pkg.yb" "$work/pages"/* >/dev/null

# Each run starts with the previous output removed and written back, so runs don't pay for each other.
prepare='rm -f "$work/copy.yb"; sync'
cp_ms=$(median_ms cp "$work/pkg.yb" "$work/copy.yb")
prepare='rm -rf "$work/unpacked"; sync'
unpack_ms=$(median_ms "$bin/yb" unpack "$work/pkg.yb" "$work/unpacked")
prepare='rm -rf "$work/copied"; sync'
cpr_ms=$(median_ms cp -r "$work/pages" "$work/copied")
echo "$runs runs each, median (lowest-highest); the page cache is warm for every command alike"
echo "(a) unpack: yb unpack $(ms "$unpack_ms"), cp of the package file $(ms "$cp_ms"), ratio $(ratio "$unpack_ms" "$cp_ms") (goal <= 1.3)"
echo "    for context, cp -r of the 1000 page files: $(ms "$cpr_ms"), ratio $(ratio "$unpack_ms" "$cpr_ms")"

echo "(b) $("$bin/open_bench" "$work/pkg.yb")"

prepare='rm -f "$work/cat.out"; sync'
cat_ms=$(median_ms sh -c "cat \"$work/pages\"/* > \"$work/cat.out\"")
catsync_ms=$(median_ms sh -c "cat \"$work/pages\"/* > \"$work/cat.out\" && sync \"$work/cat.out\"")
prepare='rm -f "$work/packed.yb"; sync'
pack_ms=$(median_ms "$bin/yb" pack "$work/pages" "$work/packed.yb")
echo "(c) pack: yb pack $(ms "$pack_ms"), cat of the pictures into one file $(ms "$cat_ms"), ratio $(ratio "$pack_ms" "$cat_ms") (goal <= 1.3)"
echo "    yb pack flushes the package to disk before it replaces the old one; against cat followed by"
echo "    sync of its output ($(ms "$catsync_ms")): ratio $(ratio "$pack_ms" "$catsync_ms")"
cmp "$work/packed.yb" "$work/pkg.yb"
