#!/usr/bin/env bash
# The page overview's thumbnails of a book of 1000 photo-like scans of 2480 x 3508 (quality 80, so that
# 1000 fit in one package), all of them, against djpeg -scale 1/8 of every page on as many processes
# as the overview has workers.
# Usage: bench/overview_bench.sh [BUILD_DIR] [PAGES]   (build first: scripts/build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$(cd "${1:-build}/bin" && pwd)"
pages=${2:-1000}
work=$(mktemp -d "${TMPDIR:-/var/tmp}/yb-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "Generating $pages pages..."
"$bin/make_sample_pages" "$work/pages" 2480 3508 --pages "$pages" --front 0 --photo --quality 80 >/dev/null
"$bin/yb" pack "$work/pages" "$work/book.yb" >/dev/null
"$bin/overview_bench" "$work/book.yb" "$work/pages"
