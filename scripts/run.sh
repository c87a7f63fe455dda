#!/usr/bin/env bash
# Builds the viewer and the sample yearbook, then opens it (arguments go to the viewer). Installs only
# what building and running the viewer needs; scripts/test.sh adds the servers and tools of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --viewer
# A reader's build, unless the folder already holds the full one (scripts/test.sh, scripts/build.sh).
viewer_only=ON
grep -qs '^YB_VIEWER_ONLY:BOOL=OFF' build/CMakeCache.txt && viewer_only=OFF
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYB_VIEWER_ONLY=$viewer_only ${YB_CMAKE_ARGS:-} >/dev/null
cmake --build build -j"$(nproc)" --target yearbook-viewer
exec build/bin/yearbook-viewer "$@"
