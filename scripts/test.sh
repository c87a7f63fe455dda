#!/usr/bin/env bash
# Builds and runs every test. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."
YB_CMAKE_ARGS="-DYB_WERROR=ON ${YB_CMAKE_ARGS:-}" bash scripts/build.sh
cd build
ctest --output-on-failure -j2
