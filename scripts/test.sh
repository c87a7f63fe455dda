#!/usr/bin/env bash
# Installs what the tests use (servers, displays, validators; no system service is left running: the
# tests start their own), builds everything and runs every test. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."
YB_CMAKE_ARGS="-DYB_WERROR=ON ${YB_CMAKE_ARGS:-}" bash scripts/build.sh
cd build
ctest --output-on-failure -j2
