#!/usr/bin/env bash
# What one reader costs the yearbook server: requests and body bytes, read from nginx's access log,
# for three starts under page source 2 (the package) and for two passes of 40 spreads under page
# source 3 (single pages; from a server that says how long pages stay fresh, and from one that
# sends only validators), each with downloads kept in the user's cache and, for reference, with
# nothing kept (every start downloads everything again, as before the cache).
# Last, the database connections one reader holds: with the catalogue on PostgreSQL (started here
# with log_connections on) and with the static catalogue that yb publish writes beside the books.
# Usage: bench/server_cost.sh [BUILD_DIR]   (build first: scripts/build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$(cd "${1:-build}/bin" && pwd)"
export QT_QPA_PLATFORM=offscreen BIN="$bin"
exec tests/sql/with_postgres.sh tests/http/with_nginx.sh bash -c '
set -euo pipefail
work=$(mktemp -d); trap "rm -rf $work" EXIT
root="$YB_HTTP_ROOT/yearbooks"
mkdir -p "$root/pages" "$root/package" "$root/etagonly"
"$BIN/make_sample_pages" "$work/pics" 720 1040 --pages 82 --front 0 --photo --quality 85 >/dev/null
"$BIN/yb" pack "$work/pics" "$root/package/YearbookA.yb" >/dev/null
for f in "$work"/pics/P*.jpg; do
    n=$(basename "$f" .jpg); cp "$f" "$root/pages/${n}S.jpg"; cp "$f" "$root/etagonly/${n}S.jpg"
done
chmod -R a+rX "$YB_HTTP_ROOT"
python3 - "$work/catalogue.sqlite" <<PY
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE yb_yearbook (id INTEGER, bookdir TEXT, pagecounts INTEGER)")
db.execute("CREATE TABLE yb_yearbookpage (yearbook_id INTEGER, pic TEXT)")
db.execute("INSERT INTO yb_yearbook VALUES (19, \"package\", 82), (20, \"pages\", 82), (21, \"etagonly\", 82)")
for book in (20, 21):
    db.executemany("INSERT INTO yb_yearbookpage VALUES (?, ?)", [(book, "P%02d" % i) for i in range(1, 83)])
db.commit()
PY
settings() { printf "[source]\npageSource=%s\nyearbookId=%s\n[server]\nhost=127.0.0.1:%s\n[catalogue]\nfile=%s\n" \
    "$1" "$2" "$YB_HTTP_PORT" "$work/catalogue.sqlite" > "$work/s$1.ini"; }
settings 2 19; settings 3 20; settings e 21; sed -i "s/pageSource=e/pageSource=3/" "$work/se.ini"
log="$YB_HTTP_ROOT/../logs/access.log"
# Runs one reader and prints the requests and body bytes the server saw meanwhile.
cost() {
    local before; before=$(wc -l < "$log")
    "$BIN/viewer_bench" leaf "$work/s$1.ini" "$2" "$3" >/dev/null 2>"$work/said" || { cat "$work/said" >&2; exit 1; }
    sleep 0.2 # the last lines of the log
    tail -n +"$((before + 1))" "$log" | awk "{ n++; b += \$6; if (\$5 == 304) m++ } END { printf \"%d %d %d\\n\", n, b, m }"
}
row() { printf "  %-34s %5s requests %12s bytes  (%s answered 304)\n" "$1" "$2" "$3" "$4"; }
echo "package: $(stat -c %s "$root/package/YearbookA.yb") bytes; pages: 82 of $(( $(du -cb "$root"/pages/*S.jpg | tail -1 | cut -f1) / 82 )) bytes on average"
for mode in kept none; do
    cache="-"; [ "$mode" = kept ] && { rm -rf "$work/cache"; cache="$work/cache"; }
    echo "source 2, three starts, downloads ${mode/none/not kept (before)}:"
    for start in 1 2 3; do read -r n b m < <(cost 2 "$cache" 0); row "start $start" "$n" "$b" "$m"; done
    [ "$mode" = kept ] && { rm -rf "$work/cache"; cache="$work/cache"; }
    echo "source 3, two passes through 40 spreads, downloads ${mode/none/not kept (before)}:"
    for pass in 1 2; do read -r n b m < <(cost 3 "$cache" 40); row "pass $pass" "$n" "$b" "$m"; done
    [ "$mode" = kept ] && { rm -rf "$work/cache"; cache="$work/cache"; }
    echo "  the same from a server that sends no Cache-Control, only ETag and Last-Modified:"
    for pass in 1 2; do read -r n b m < <(cost e "$cache" 40); row "pass $pass" "$n" "$b" "$m"; done
done
echo "goal: later starts under source 2 cost one request and no body; a second pass costs no page bodies"
# Database connections per reader: the same book from the catalogue on PostgreSQL and from the
# static catalogue on nginx, counted in the server log as they are authorized.
psql=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)/psql
pgsql() { PGPASSWORD=$YB_PG_PASSWORD "$psql" -h 127.0.0.1 -p "$YB_PG_PORT" -U "$YB_PG_USER" -d "$YB_PG_DATABASE" -qAt -c "$1"; }
pgsql "ALTER SYSTEM SET log_connections = on" && pgsql "SELECT pg_reload_conf()" >/dev/null
pgsql "CREATE TABLE yb_yearbook (id INTEGER, bookdir TEXT, pagecounts INTEGER)"
pgsql "CREATE TABLE yb_yearbookpage (yearbook_id INTEGER, pic TEXT)"
pgsql "INSERT INTO yb_yearbook VALUES (20, \$\$pages\$\$, 82)"
pgsql "INSERT INTO yb_yearbookpage SELECT 20, \$\$P\$\$ || lpad(n::text, 2, \$\$0\$\$) FROM generate_series(1, 82) n"
mkdir -p "$root/catalogue"
{ printf "yb-catalogue 1\nid 20\nbookdir pages\npagecounts 82\n"; for n in $(seq -w 1 82); do echo "pic P$n"; done; } \
    > "$root/catalogue/20.ybc"
chmod -R a+rX "$YB_HTTP_ROOT"
printf "[source]\npageSource=3\nyearbookId=20\n[server]\nhost=127.0.0.1:%s\n[catalogue]\ntype=postgresql\nserver=127.0.0.1\nport=%s\ndatabase=%s\nuser=%s\n" \
    "$YB_HTTP_PORT" "$YB_PG_PORT" "$YB_PG_DATABASE" "$YB_PG_USER" > "$work/spg.ini"
printf "[source]\npageSource=3\nyearbookId=20\n[server]\nhost=127.0.0.1:%s\n[catalogue]\ntype=http\nurl=http://127.0.0.1:%s/yearbooks/catalogue/\n" \
    "$YB_HTTP_PORT" "$YB_HTTP_PORT" > "$work/shttp.ini"
pglog="$(dirname "$YB_PG_CONTROL")/server.log"
connections() {
    local before; before=$(grep -c "connection authorized" "$pglog" || true)
    YEARBOOK_DB_PASSWORD=$YB_PG_PASSWORD "$BIN/viewer_bench" leaf "$work/s$1.ini" - 5 >/dev/null 2>"$work/said" \
        || { cat "$work/said" >&2; exit 1; }
    echo $(( $(grep -c "connection authorized" "$pglog" || true) - before ))
}
echo "database connections per reader (a start and 5 spreads under source 3):"
printf "  %-34s %5s (held while the reader reads)\n" "catalogue on PostgreSQL" "$(connections pg)"
printf "  %-34s %5s\n" "static catalogue on nginx" "$(connections http)"
echo "goal: 0 with the static catalogue"
'
