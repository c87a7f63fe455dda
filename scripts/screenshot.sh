#!/usr/bin/env bash
# Takes the screenshot the AppStream metainfo shows: the real window on the sample yearbook, opened
# at pages 1 and 2, under Xvfb. Usage: scripts/screenshot.sh [BUILD-FOLDER [OUTPUT.png]]
# (defaults: build/ and its screenshots/open-book.png). Nothing binary is committed: the picture is
# published as https://yearbookviewer.org/screenshots/open-book.png, the address the metainfo names.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shot=${2:-$build/screenshots/open-book.png}
for tool in Xvfb xdotool import convert; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/install-deps.sh installs it" >&2; exit 1; }
done
[ -x "$build/bin/yearbook-viewer" ] || { echo "no viewer in $build/bin: build it first (scripts/run.sh)" >&2; exit 1; }
work=$(mktemp -d /tmp/yb-screenshot.XXXXXX)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
DISPLAY=":$(head -n1 "$work/display")"
export DISPLAY
# A user of its own: no remembered spread, no settings, the sample next to the program.
mkdir -m 700 "$work/home" "$work/run"
env -i HOME="$work/home" PATH=/usr/bin:/bin DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8 \
    "$build/bin/yearbook-viewer" >"$work/viewer.log" 2>&1 &
pids+=($!)
wid=
for _ in $(seq 100); do
    wid=$(xdotool search --onlyvisible --name "Yearbook viewer" 2>/dev/null | head -n1) && [ -n "$wid" ] && break
    sleep 0.1
done
[ -n "$wid" ] || { cat "$work/viewer.log"; echo "the viewer never showed its window" >&2; exit 1; }
# From the front matter to pages 1 and 2, once the wipe has played.
sleep 1
xdotool windowfocus --sync "$wid" key Right
sleep 1.5
mkdir -p "$(dirname "$shot")"
import -window "$wid" "$work/shot.png"
convert "$work/shot.png" -strip -define png:compression-level=9 "$shot"
echo "$shot: $(identify -format '%wx%h' "$shot"), $(stat -c %s "$shot") bytes"
