#!/usr/bin/env bash
# Builds and opens the sample yearbook.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ -x build/bin/yearbook-viewer ]; then
    exec build/bin/yearbook-viewer "$@"
fi
# Until the viewer window exists, show the sample yearbook's pages with the package tool.
build/bin/yb info build/bin/YearbookA.yb
