#!/usr/bin/env bash
# Configures and builds everything into build/ (the viewer, the yb tool, the sample yearbook, the tests).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYB_VIEWER_ONLY=OFF ${YB_CMAKE_ARGS:-} >/dev/null
cmake --build build -j"$(nproc)"
