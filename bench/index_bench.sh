#!/usr/bin/env bash
# The word index against what an attacker can put beside a package, each figure beside its reference
# measured in the same run:
#   (a) yb search's peak RSS with another book's index of MB MiB (default 256) beside the package,
#       against the same search with no index there (both read the 3 small pages by OCR)
#   (b) the viewer (offscreen) from its window's making to the first spread, and its peak RSS once
#       the search box has taken up or refused the index, with and without that index beside
#   (c) one search in the process over the largest index a book of PAGES pages (default 40) may have
#       in words (every page at the most words a page may hold), a query of one word and of 16 words
#       that each find every word; and the whole yb search command over it
# Usage: bench/index_bench.sh [BUILD_DIR] [MB] [PAGES]   (build first: scripts/build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$(cd "${1:-build}/bin" && pwd)"
mb="${2:-256}"
pages="${3:-40}"
work=$(mktemp -d "${TMPDIR:-/var/tmp}/yb-index-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen OMP_THREAD_LIMIT=1
export XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" \
    XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$work/run"
now() { date +%s%N; }
peak() { # the peak RSS of a command in KiB (its exit status is ignored)
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1 || true
    tail -1 "$work/rss"
}

"$bin/make_name_book" pages "$work/small" 3 200 280
for kind in plain other; do
    mkdir -p "$work/$kind"
    "$bin/yb" pack "$work/small" "$work/$kind/book.yb" >/dev/null
done
"$bin/make_name_book" other "$work/other/book.yb.words" "$mb"
echo "(a) yb search, 3 pages read by OCR; beside the package: nothing / another book's index of $(( $(stat -c %s "$work/other/book.yb.words") >> 20 )) MiB"
for kind in plain other; do
    rm -f "$work/plain/book.yb.words"
    [ "$kind" = other ] && "$bin/make_name_book" other "$work/other/book.yb.words" "$mb"
    echo "    $kind: peak RSS $(peak "$bin/yb" search "$work/$kind/book.yb" anna --quiet) KiB"
done
"$bin/make_name_book" other "$work/other/book.yb.words" "$mb"
"$bin/yb" search "$work/other/book.yb" anna --quiet 2>&1 >/dev/null | grep -i "word index" | sed 's/^/    said: /' || true

echo "(b) the viewer's first spread (offscreen), 3 runs each"
for kind in plain other; do
    for _ in 1 2 3; do
        rm -f "$work/plain/book.yb.words"
        [ "$kind" = other ] && "$bin/make_name_book" other "$work/other/book.yb.words" "$mb"
        rm -rf "$work/cache"
        echo "    $kind: $("$bin/viewer_bench" first "$work/$kind/book.yb" 2>/dev/null)"
    done
done

echo "(c) search over the largest index of a $pages-page book in words"
"$bin/make_name_book" pages "$work/many" "$pages" 200 280
"$bin/yb" pack "$work/many" "$work/dense.yb" >/dev/null
"$bin/make_name_book" dense "$work/dense.yb"
echo "    index: $(( $(stat -c %s "$work/dense.yb.words") >> 20 )) MiB, $pages pages of 20000 words"
one="anna"
all="anna müller jörg brandt zoë weiß lukas keller greta becker tobias vogel hannah bauer felix wagner"
for q in "$one" "$all"; do
    read -r ms cpu hits < <("$bin/make_name_book" time "$work/dense.yb" "$q" 3)
    t0=$(now)
    "$bin/yb" search "$work/dense.yb" $q >/dev/null 2>&1 || true
    t1=$(now)
    printf '    %2d words: search %9s ms, CPU %9s ms (medians of 3), %4s pages; yb search whole %s ms\n' \
        "$(echo "$q" | wc -w)" "$ms" "$cpu" "$hits" "$(( (t1 - t0) / 1000000 ))"
done
