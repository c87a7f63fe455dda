#!/usr/bin/env bash
# Builds the viewer and the sample yearbook, then opens it (arguments go to the viewer). Installs only
# what building and running the viewer needs; scripts/test.sh adds the servers and tools of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --viewer
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo ${YB_CMAKE_ARGS:-} >/dev/null
cmake --build build -j"$(nproc)" --target yearbook-viewer
exec build/bin/yearbook-viewer "$@"
