#!/usr/bin/env bash
# Screenshots of the web reader from Debian's Chromium (headless): the sample yearbook published with
# yb publish and served by nginx on loopback, at pages 1 and 2, its overview, a search (on the test
# book with a name on each page) and a phone-sized screen. Usage:
#   scripts/web-screenshots.sh [BUILD-FOLDER [OUTPUT-FOLDER]]   (defaults: build/, build/screenshots/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
out=$(mkdir -p "${2:-$build/screenshots}" && cd "${2:-$build/screenshots}" && pwd)
for tool in nginx chromium chromedriver; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/install-deps.sh installs it" >&2; exit 1; }
done
[ -x "$build/bin/yb" ] || { echo "no yb in $build/bin: build it first (scripts/build.sh)" >&2; exit 1; }
work=$(mktemp -d /tmp/yb-web-shots.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The test book: a name on each page, indexed for search.
QT_QPA_PLATFORM=offscreen "$build/bin/make_test_pdf" "$work/names.pdf" 8 --names >/dev/null 2>&1
"$build/bin/yb" make "$work/names.pdf" "$work/names" --front 2 --dpi 150 --quiet >/dev/null
"$build/bin/yb" index "$work/names/Yearbook.yb" --quiet >/dev/null 2>&1
export YB_BUILD="$build" YB_SHOTS="$out" YB_WORK="$work"
exec tests/http/with_nginx.sh bash -c '
    set -e
    mkdir -p "$YB_HTTP_ROOT/yearbooks"
    "$YB_BUILD/bin/yb" publish "$YB_BUILD/bin" "$YB_HTTP_ROOT/yearbooks" --id 1 --bookdir sample --sql "$YB_WORK/1.sql" >/dev/null
    "$YB_BUILD/bin/yb" publish "$YB_WORK/names" "$YB_HTTP_ROOT/yearbooks" --id 2 --bookdir names --sql "$YB_WORK/2.sql" >/dev/null
    cp web/nginx-reader.conf "$YB_HTTP_CONF/reader.conf"
    kill -HUP "$(cat "$YB_HTTP_PID")"
    sleep 0.5
    /usr/bin/python3 web/tests/screenshots.py'
