#!/usr/bin/env bash
# Builds the viewer and opens the sample yearbook (arguments go to the viewer).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo ${YB_CMAKE_ARGS:-} >/dev/null
cmake --build build -j"$(nproc)" --target yearbook-viewer
exec build/bin/yearbook-viewer "$@"
