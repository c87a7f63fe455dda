#!/usr/bin/env bash
# Serves the sample yearbook online on loopback (nginx and an SQLite catalogue) and starts the
# viewer on it. Usage: scripts/demo-online.sh [PAGE_SOURCE]   (3: single pages, the default;
# 2: the package downloaded first). YB_HTTP_RATE=40k slows the server so the progress bar can be seen.
set -euo pipefail
cd "$(dirname "$0")/.."
source="${1:-3}"
bash scripts/build.sh >/dev/null
export YB_HTTP_RATE="${YB_HTTP_RATE:-40k}"
exec tests/http/with_nginx.sh bash -c '
set -euo pipefail
pages=build/sample/YearbookB.yb-pages
[ "'"$source"'" = 2 ] && pages=build/sample/YearbookA.yb-pages
book="$YB_HTTP_ROOT/yearbooks/sample"
mkdir -p "$book"
for f in "$pages"/*.jpg; do
    name=$(basename "$f" .jpg)
    cp "$f" "$book/${name}S.jpg"
done
cp build/bin/YearbookA.yb "$book/YearbookA.yb"
chmod -R a+rX "$YB_HTTP_ROOT"
demo=$(mktemp -d /tmp/yb-demo.XXXXXX)
python3 - "$demo/catalogue.sqlite" "$pages" <<PY
import os, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
pics = sorted(os.path.splitext(n)[0] for n in os.listdir(sys.argv[2]) if n.endswith(".jpg"))
db.execute("CREATE TABLE yb_yearbook (id INTEGER, bookdir TEXT, pagecounts INTEGER)")
db.execute("CREATE TABLE yb_yearbookpage (yearbook_id INTEGER, pic TEXT)")
db.execute("INSERT INTO yb_yearbook VALUES (19, ?, ?)", ("sample", len(pics)))
db.executemany("INSERT INTO yb_yearbookpage VALUES (19, ?)", [(p,) for p in pics])
db.commit()
PY
cat > "$demo/settings.ini" <<INI
[source]
pageSource='"$source"'
yearbookId=19
[server]
host=127.0.0.1:$YB_HTTP_PORT
[catalogue]
type=sqlite
file=$demo/catalogue.sqlite
INI
echo "Serving the sample yearbook at http://127.0.0.1:$YB_HTTP_PORT/yearbooks/sample/"
TEMP="$demo" XDG_CACHE_HOME="$demo/cache" YEARBOOK_VIEWER_SETTINGS="$demo/settings.ini" build/bin/yearbook-viewer || true
rm -rf "$demo"
'
