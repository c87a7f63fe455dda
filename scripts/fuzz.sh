#!/usr/bin/env bash
# Fuzzes the package reader with libFuzzer for SECONDS (default 600). The corpus is kept in fuzz-corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
bash scripts/install-deps.sh --fuzz
CXX=clang++-14 CC=clang-14 cmake -S . -B build-fuzz -DYB_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_reader
mkdir -p fuzz-corpus
# Seed with a well-formed package so the fuzzer starts from real structure.
printf 'yb\x03\x00\x00\x00\x01\x04\x00\x00\x00\x03\x02\x00\x00\x00\x03\x00\x00\x00\x00ABCDxy' > fuzz-corpus/seed.yb
build-fuzz/bin/fuzz_reader fuzz-corpus -max_total_time="$seconds" -timeout=5 -rss_limit_mb=1024 \
    -print_final_stats=1 2>&1 | tail -n 30
