#!/usr/bin/env bash
# A book made with yb make (a name of its own on each page), indexed with yb index and put on nginx
# with yb publish, read in Debian's Chromium (headless, through chromedriver) by web_reader_test.py.
# Runs under tests/http/with_nginx.sh. Usage: web_reader_test.sh YB MAKE_TEST_PDF
set -u
yb=$1 make_pdf=$2
here=$(cd "$(dirname "$0")" && pwd)
[ -n "${YB_HTTP_ROOT:-}" ] || { echo "web_reader_test: runs under tests/http/with_nginx.sh; skipped"; exit 77; }
for tool in chromium chromedriver; do
    command -v "$tool" >/dev/null || { echo "web_reader_test: $tool is not installed; skipped"; exit 77; }
done
/usr/bin/python3 -c 'import selenium' 2>/dev/null || { echo "web_reader_test: python3-selenium is not installed; skipped"; exit 77; }
work=$(mktemp -d /tmp/yb-web.XXXXXX)
trap 'rm -rf "$work"' EXIT

QT_QPA_PLATFORM=offscreen "$make_pdf" "$work/book.pdf" 8 --names >/dev/null 2>&1 || exit 1
"$yb" make "$work/book.pdf" "$work/book" --front 2 --dpi 150 --quiet >/dev/null || exit 1
"$yb" index "$work/book/Yearbook.yb" --quiet >/dev/null 2>&1 || exit 1
mkdir -p "$YB_HTTP_ROOT/yearbooks"
printf '[publish]\nsite=www.example.com\n' > "$work/yb.ini"
YB_MAKER_SETTINGS="$work/yb.ini" "$yb" publish "$work/book" "$YB_HTTP_ROOT/yearbooks" --id 19 --bookdir class2026 --sql "$work/rows.sql" >/dev/null || exit 1
cp "$here/../nginx-reader.conf" "$YB_HTTP_CONF/reader.conf"
kill -HUP "$(cat "$YB_HTTP_PID")"
for _ in $(seq 100); do
    curl -sI "http://127.0.0.1:$YB_HTTP_PORT/yearbooks/class2026/index.html" | grep -qi '^content-security-policy' && break
    sleep 0.1
done
YB_TOOL="$yb" YB_BOOK="$work/book" /usr/bin/python3 "$here/web_reader_test.py"
