#!/usr/bin/env bash
# A spread of two ~300 KB pages under page source 3 (catalogue lookup, HTTP from nginx on loopback,
# decoding, drawing) against curl fetching the same two files in one run.
# Usage: bench/online_bench.sh [BUILD_DIR]   (build first: scripts/build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$(cd "${1:-build}/bin" && pwd)"
export QT_QPA_PLATFORM=offscreen BIN="$bin"
exec tests/http/with_nginx.sh bash -c '
set -euo pipefail
book="$YB_HTTP_ROOT/yearbooks/bench"
"$BIN/make_sample_pages" "$book" 720 1040 --pages 2 --front 0 --photo --quality 90
mv "$book/P01.jpg" "$book/P01S.jpg"; mv "$book/P02.jpg" "$book/P02S.jpg"
chmod -R a+rX "$YB_HTTP_ROOT"
work=$(mktemp -d); trap "rm -rf $work" EXIT
python3 - "$work/catalogue.sqlite" <<PY
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE yb_yearbook (id INTEGER, bookdir TEXT, pagecounts INTEGER)")
db.execute("CREATE TABLE yb_yearbookpage (yearbook_id INTEGER, pic TEXT)")
db.execute("INSERT INTO yb_yearbook VALUES (19, \"bench\", 2)")
db.executemany("INSERT INTO yb_yearbookpage VALUES (19, ?)", [("P01",), ("P02",)])
db.commit()
PY
printf "[source]\npageSource=3\n[server]\nhost=127.0.0.1:%s\n[catalogue]\nfile=%s\n" "$YB_HTTP_PORT" "$work/catalogue.sqlite" > "$work/settings.ini"
base="http://127.0.0.1:$YB_HTTP_PORT/yearbooks/bench"
echo "pages: $(stat -c %s "$book/P01S.jpg") and $(stat -c %s "$book/P02S.jpg") bytes"
times=()
for _ in 1 2 3 4 5 6 7 8 9; do
    t0=$(date +%s%N)
    curl -s -o /dev/null "$base/P01S.jpg" -o /dev/null "$base/P02S.jpg"
    t1=$(date +%s%N)
    times+=($(( (t1 - t0) / 1000 )))
done
read -r curl_ms curl_lo curl_hi < <(printf "%s\n" "${times[@]}" | sort -n | awk "{v[NR]=\$1/1000} END {printf \"%.1f %.1f %.1f\\n\", v[5], v[1], v[9]}")
line=$("$BIN/viewer_bench" online "$work/settings.ini" 2>&1 | grep "online spread")
viewer_ms=$(echo "$line" | sed -E "s/.*pages: ([0-9.]+) ms.*/\1/")
echo "$line"
echo "curl fetching both pages over one connection, to /dev/null, 9 runs: $curl_ms ms ($curl_lo-$curl_hi)"
echo "  (curl only transfers; the viewer also looks each page up in the catalogue, decodes and draws it)"
echo "ratio $(awk -v a="$viewer_ms" -v b="$curl_ms" "BEGIN{printf \"%.2f\", a/b}") (goal <= 1.5)"
'
