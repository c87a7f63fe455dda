#!/usr/bin/env bash
# The web reader in Debian's Chromium (headless) against nginx on loopback, on the sample yearbook
# published with yb publish: the first spread painted against fetching its two pictures alone, a key
# to the next spread painted (pace 0, neighbours loaded), the first screen's bytes against the small
# package's first two pages, and the reader's own JavaScript and CSS compressed.
# Usage: bench/web_bench.sh [BUILD-FOLDER] [RUNS]   (defaults: build/, 7)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
export YB_RUNS=${2:-7}
for tool in nginx chromium chromedriver; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/install-deps.sh installs it" >&2; exit 1; }
done
[ -x "$build/bin/yb" ] || { echo "no yb in $build/bin: build it first (scripts/build.sh)" >&2; exit 1; }
work=$(mktemp -d /tmp/yb-web-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export YB_BUILD="$build" YB_WORK="$work"
exec tests/http/with_nginx.sh bash -c '
    set -e
    mkdir -p "$YB_HTTP_ROOT/yearbooks"
    start=$(date +%s.%N)
    "$YB_BUILD/bin/yb" publish "$YB_BUILD/bin" "$YB_HTTP_ROOT/yearbooks" --id 1 --bookdir sample --sql "$YB_WORK/1.sql" >/dev/null
    export YB_PUBLISH_SECONDS=$(awk "BEGIN { printf \"%.1f\", $(date +%s.%N) - $start }")
    cp web/nginx-reader.conf "$YB_HTTP_CONF/reader.conf"
    printf "<!doctype html><title>blank</title>\n" > "$YB_HTTP_ROOT/yearbooks/blank.html"
    kill -HUP "$(cat "$YB_HTTP_PID")"
    sleep 0.5
    "$YB_BUILD/bin/yb" info "$YB_BUILD/bin/YearbookB.yb" > "$YB_WORK/small.txt"
    YB_SMALL_INFO="$YB_WORK/small.txt" /usr/bin/python3 bench/web_bench.py'
