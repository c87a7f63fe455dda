#!/usr/bin/env bash
# Fuzzes with libFuzzer for SECONDS each (default 600): the package reader (fuzz_reader) and the
# decoding of downloaded page bodies (fuzz_page) and the word index (fuzz_index). The corpora are kept in
# fuzz-corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
bash scripts/install-deps.sh --fuzz
CXX=clang++-14 CC=clang-14 cmake -S . -B build-fuzz -DYB_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_reader fuzz_page fuzz_index
mkdir -p fuzz-corpus/reader fuzz-corpus/page fuzz-corpus/index
# A word index of two pages, one read (the word "Anna" on line 0) and one not yet.
python3 -c 'import struct,sys; w=struct.pack("<IIIIHBB",10,20,30,12,0,90,4)+b"Anna"; sys.stdout.buffer.write(b"ybwi"+struct.pack("<IQ",1,99)+bytes(32)+struct.pack("<II",2,7)+b"eng+deu"+struct.pack("<III",1,1,len(w))+struct.pack("<III",0,0,0)+w)' > fuzz-corpus/index/seed.words
# Seeds with real structure: a small package, and a sample page picture when the build made one.
printf 'yb\x03\x00\x00\x00\x01\x04\x00\x00\x00\x03\x02\x00\x00\x00\x03\x00\x00\x00\x00ABCDxy' > fuzz-corpus/reader/seed.yb
if [ -x build/bin/yb ] && [ -f build/bin/YearbookB.yb ]; then
    build/bin/yb extract build/bin/YearbookB.yb 2 fuzz-corpus/page/seed.jpg >/dev/null 2>&1 || true
    # The same page marked as turned (an EXIF orientation), so the marker parser is reached at once.
    python3 - <<'PY' || true
import struct
data = open("fuzz-corpus/page/seed.jpg", "rb").read()
app1 = b"Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0"
open("fuzz-corpus/page/exif.jpg", "wb").write(data[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + data[2:])
PY
fi
for target in fuzz_reader fuzz_page fuzz_index; do
    corpus=fuzz-corpus/${target#fuzz_}
    echo "== $target, $seconds s"
    build-fuzz/bin/$target "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 2>&1 | tail -n 12
done
