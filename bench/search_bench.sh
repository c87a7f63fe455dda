#!/usr/bin/env bash
# Search benchmarks, each against a reference or goal measured in the same run:
#   (a) indexing 40 pages of 2480 x 3508 (printed names over photo-like backgrounds) with
#       yb index  vs  the tesseract command on the same pages, same languages, the same number
#       of pages at a time (one per core), OpenMP held to one thread on both sides   (goal <= 1.0x)
#   (b) one search over the index of a 1000-page book, in the process (goal < 20 ms; wall time and
#       the searching thread's CPU time, which a machine loaded by others leaves fair), and the
#       whole yb search command (start, reading the index, search, output) beside it
# Usage: bench/search_bench.sh [BUILD_DIR] [PAGES]   (build first: scripts/build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${1:-build}/bin"
pages="${2:-40}"
langs=eng+deu
jobs=$(nproc)
command -v tesseract >/dev/null || { echo "tesseract is not installed (scripts/install-deps.sh)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/var/tmp}/yb-search-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
# Several Tesseracts side by side each want one core; OpenMP would spread each over all of them.
export OMP_THREAD_LIMIT=1

now() { date +%s%N; }
secs() { awk -v ns="$1" 'BEGIN { printf "%.1f", ns / 1e9 }'; }

echo "Generating $pages pages of 2480 x 3508 with printed names..."
"$bin/make_name_book" pages "$work/pages" "$pages" 2480 3508
"$bin/yb" pack "$work/pages" "$work/book.yb" >/dev/null

echo "(a) indexing $pages pages, $jobs at a time, languages $langs"
t0=$(now)
"$bin/yb" index "$work/book.yb" --languages "$langs" --jobs "$jobs" --quiet >/dev/null
t1=$(now)
mkdir "$work/cli"
t2=$(now)
ls "$work/pages"/*.jpg | xargs -P "$jobs" -I{} sh -c 'tesseract "$1" "$2/$(basename "$1" .jpg)" -l '"$langs"' 2>/dev/null' sh {} "$work/cli"
t3=$(now)
ours=$((t1 - t0)); theirs=$((t3 - t2))
echo "    yb index:       $(secs $ours) s"
echo "    tesseract CLI:  $(secs $theirs) s"
echo "    ratio:          $(awk -v a=$ours -v b=$theirs 'BEGIN { printf "%.2f", a / b }')x (goal <= 1.0)"
echo "    words: yb index $("$bin/yb" search "$work/book.yb" a --quiet | wc -l) pages with a word on 'a',"\
     "tesseract $(cat "$work/cli"/*.txt | wc -w) words"

echo "(b) search over the index of 1000 pages"
mkdir "$work/big"
"$bin/make_name_book" pages "$work/one" 1 200 280
for i in $(seq 0 999); do cp "$work/one/P0000.jpg" "$work/big/P$(printf %04d "$i").jpg"; done
"$bin/yb" pack "$work/big" "$work/big.yb" >/dev/null
"$bin/make_name_book" index "$work/big.yb" 400
echo "    index: $(stat -c %s "$work/big.yb.words") bytes, 400 words a page"
for q in "anna" "mül" "anna müller" "sebastian meyer-lüd"; do
    read -r ms cpu hits < <("$bin/make_name_book" time "$work/big.yb" "$q" 51)
    t0=$(now)
    "$bin/yb" search "$work/big.yb" "$q" >/dev/null || true
    t1=$(now)
    printf '    %-22s search %6s ms, CPU %6s ms (medians of 51, goal < 20), %4s pages; yb search whole %s ms\n' \
        "\"$q\"" "$ms" "$cpu" "$hits" "$(( (t1 - t0) / 1000000 ))"
done
