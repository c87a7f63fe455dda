#!/usr/bin/env bash
# Builds the viewer and the sample yearbook, then opens it (arguments go to the viewer). Installs only
# what building and running the viewer needs; scripts/test.sh adds the servers and tools of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --viewer
# A reader's build, unless the folder already holds the full one (scripts/test.sh, scripts/build.sh):
# optimised as the full one, but without debug information, which adds a quarter to its compile time.
# Built as a few large files (a unity build): each target's headers are read once, a third less work.
build=(-DYB_VIEWER_ONLY=ON -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DCMAKE_UNITY_BUILD=ON)
if grep -qs '^YB_VIEWER_ONLY:BOOL=OFF' build/CMakeCache.txt; then
    build=(-DYB_VIEWER_ONLY=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
cmake -S . -B build "${build[@]}" ${YB_CMAKE_ARGS:-} >/dev/null
cmake --build build -j"$(nproc)" --target yearbook-viewer
exec build/bin/yearbook-viewer "$@"
