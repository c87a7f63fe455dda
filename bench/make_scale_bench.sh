#!/usr/bin/env bash
# How `yb make` scales: time (wall and CPU) and peak RSS for a PDF of 300 and of 3,000 small pages
# (50 x 70 mm, 590 x 827 pixels at 300 dpi) and their ratio (10 for time linear in the pages); and
# the peak RSS on the largest picture the decoding limit lets through: two 8192 x 8192 16-bit
# interlaced PNGs (384 MiB each when decoded whole) made on two threads.
# Usage: bench/make_scale_bench.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$(cd "${1:-build}/bin" && pwd)"
work=$(mktemp -d /tmp/yb-make-scale.XXXXXX)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

# Wall seconds, CPU seconds (user + system) and peak RSS in MiB of one command.
measure() {
    python3 - "$@" <<'PY'
import os, subprocess, sys, time
start = time.monotonic()
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL)
_, status, usage = os.wait4(child.pid, 0)
took = time.monotonic() - start
if os.waitstatus_to_exitcode(status):
    sys.exit("failed: " + " ".join(sys.argv[1:]))
print(f"{took:.2f} {usage.ru_utime + usage.ru_stime:.2f} {usage.ru_maxrss / 1024:.0f}")
PY
}

# A 16-bit RGB interlaced PNG of one grey, written pass by pass.
png16i() {
    python3 - "$@" <<'PY'
import struct, sys, zlib
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def chunk(f, kind, data):
    f.write(struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data)))
with open(path, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n")
    chunk(f, b"IHDR", struct.pack(">IIBBBBB", w, h, 16, 2, 0, 0, 1))
    z = zlib.compressobj(1)
    for x0, y0, dx, dy in [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]:
        pw, ph = (w - x0 + dx - 1) // dx, (h - y0 + dy - 1) // dy
        line = b"\0" + b"\x80\x10" * 3 * pw
        for _ in range(ph):
            data = z.compress(line)
            if data:
                chunk(f, b"IDAT", data)
    chunk(f, b"IDAT", z.flush())
    chunk(f, b"IEND", b"")
PY
}

echo "$(nproc) cores"
for pages in 300 3000; do
    "$bin/make_test_pdf" "$work/book$pages.pdf" "$pages" --size 50 70 >/dev/null 2>&1
done
"$bin/yb" make "$work/book300.pdf" "$work/warm" --quiet # the page cache and the libraries, unmeasured
read -r w300 c300 r300 <<<"$(measure "$bin/yb" make "$work/book300.pdf" "$work/out300" --quiet)"
read -r w3000 c3000 r3000 <<<"$(measure "$bin/yb" make "$work/book3000.pdf" "$work/out3000" --quiet)"
ratio() { python3 -c "import sys; print(f'{float(sys.argv[1]) / float(sys.argv[2]):.1f}')" "$1" "$2"; }
printf "PDF   300 pages: %7.2f s wall, %7.2f s CPU, peak %4s MiB\n" "$w300" "$c300" "$r300"
printf "PDF 3,000 pages: %7.2f s wall, %7.2f s CPU, peak %4s MiB\n" "$w3000" "$c3000" "$r3000"
echo "ratio 3,000 / 300: $(ratio "$w3000" "$w300")x wall, $(ratio "$c3000" "$c300")x CPU (10x is linear)"

mkdir -p "$work/largest"
png16i "$work/largest/P1.png" 8192 8192
cp "$work/largest/P1.png" "$work/largest/P2.png"
read -r w c r <<<"$(measure "$bin/yb" make "$work/largest" "$work/out-largest" --threads 2 --quiet)"
printf "two 8192 x 8192 16-bit interlaced PNGs, two threads: %.2f s wall, peak %s MiB (limit 384 MiB decoding)\n" "$w" "$r"
