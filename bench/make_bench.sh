#!/usr/bin/env bash
# What `yb make` costs against the usual tools, measured in one run on the same machine: a generated
# 120-page print PDF (a picture and lines of text on every page) and 120 scans of 2480 x 3508, each
# made into the three sizes (513 x 744, 400 x 576, full size) by
#   yb make                       (all cores, one page at a time per worker)
#   vipsthumbnail, once per size  (libvips' command-line tool; all cores through xargs -P)
#   ImageMagick convert -resize   (once per size; a PDF page rendered by Ghostscript first, as
#                                  ImageMagick's own PDF reading does, which Debian's policy forbids)
# and the peak memory (largest RSS) of yb make, also for a 1,000-page PDF.
# Goals: yb make <= 1.0x the vips tools, <= 0.25x ImageMagick, peak RSS < 500 MB at any length.
# Usage: bench/make_bench.sh [BUILD_DIR] [--no-long]   (needs libvips-tools, imagemagick, ghostscript)
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$(cd "${1:-build}/bin" && pwd)"
long=1
[ "${2:-}" = "--no-long" ] && long=0
for tool in vipsthumbnail vips convert-im6.q16 gs; do
    command -v "$tool" >/dev/null || { echo "make_bench: $tool is not installed (scripts/install-deps.sh --bench)"; exit 77; }
done
cores=$(nproc)
work=$(mktemp -d /tmp/yb-make-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

# Seconds (wall clock) and the largest child's peak RSS in MiB of a command.
measure() {
    python3 - "$@" <<'PY'
import resource, subprocess, sys, time
start = time.monotonic()
rc = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL).returncode
took = time.monotonic() - start
rss = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
if rc:
    sys.exit("failed: " + " ".join(sys.argv[1:]))
print(f"{took:.2f} {rss:.0f}")
PY
}

"$bin/make_test_pdf" "$work/book.pdf" 120 --photo >/dev/null 2>&1
# 120 scans: a few distinct A4 pictures at 300 dpi, cycled.
for v in 0 1 2 3; do
    vips gaussnoise "$work/noise.v" 620 877 --mean $((80 + v * 30)) --sigma 40
    vips bandjoin "$work/noise.v $work/noise.v $work/noise.v" "$work/rgb.v"
    vips resize "$work/rgb.v" "$work/scan$v.jpg[Q=90]" 4 --vscale 4
done
mkdir -p "$work/scans"
for i in $(seq 1 120); do cp "$work/scan$((i % 4)).jpg" "$work/scans/P$i.jpg"; done

run_yb() { rm -rf "$work/yb-out"; measure "$bin/yb" make "$@" "$work/yb-out" --quiet; }
# One command per page and size, all cores busy.
vips_pdf() {
    mkdir -p "$work/v"
    for i in $(seq 0 119); do
        echo "vipsthumbnail $work/book.pdf[page=$i] -s 513x744 -o $work/v/a$i.jpg[Q=90,strip]"
        echo "vipsthumbnail $work/book.pdf[page=$i] -s 400x576 -o $work/v/b$i.jpg[Q=90,strip]"
        echo "vipsthumbnail $work/book.pdf[page=$i,dpi=300] -s '6000x6000>' -o $work/v/f$i.jpg[Q=90,strip]"
    done > "$work/vips-pdf.txt"
    measure xargs -P "$cores" -L 1 -a "$work/vips-pdf.txt" sh -c '"$0" "$@"'
}
vips_scans() {
    mkdir -p "$work/v"
    for i in $(seq 1 120); do
        for s in 513x744 400x576 "6000x6000>"; do
            echo "vipsthumbnail $work/scans/P$i.jpg -s $s -o $work/v/${s%>}-$i.jpg[Q=90,strip]"
        done
    done > "$work/vips-scans.txt"
    measure xargs -P "$cores" -L 1 -a "$work/vips-scans.txt" sh -c '"$0" "$@"'
}
im_pdf() {
    mkdir -p "$work/m"
    for i in $(seq 1 120); do
        echo "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r300 -dFirstPage=$i -dLastPage=$i -o $work/m/p$i.png $work/book.pdf && convert-im6.q16 $work/m/p$i.png -resize 513x744 -background white -gravity center -extent 513x744 -quality 90 $work/m/a$i.jpg && convert-im6.q16 $work/m/p$i.png -resize 400x576 -background white -gravity center -extent 400x576 -quality 90 $work/m/b$i.jpg && convert-im6.q16 $work/m/p$i.png -quality 90 $work/m/f$i.jpg && rm $work/m/p$i.png"
    done > "$work/im-pdf.txt"
    measure xargs -P "$cores" -d '\n' -a "$work/im-pdf.txt" -I CMD sh -c CMD
}
im_scans() {
    mkdir -p "$work/m"
    for i in $(seq 1 120); do
        echo "convert-im6.q16 $work/scans/P$i.jpg -resize 513x744 -background white -gravity center -extent 513x744 -quality 90 $work/m/a$i.jpg"
        echo "convert-im6.q16 $work/scans/P$i.jpg -resize 400x576 -background white -gravity center -extent 400x576 -quality 90 $work/m/b$i.jpg"
        echo "convert-im6.q16 $work/scans/P$i.jpg -quality 90 $work/m/f$i.jpg"
    done > "$work/im-scans.txt"
    measure xargs -P "$cores" -d '\n' -a "$work/im-scans.txt" -I CMD sh -c CMD
}

ratio() { python3 -c "import sys; print(f'{float(sys.argv[1]) / float(sys.argv[2]):.2f}')" "$1" "$2"; }
report() { # name yb-line vips-line im-line
    read -r ty ry <<<"$2"; read -r tv _ <<<"$3"; read -r tm _ <<<"$4"
    printf "%-22s yb make %7.2f s (peak %4s MiB)  vipsthumbnail %7.2f s  ImageMagick %7.2f s  ratios: %sx vips (goal <= 1.0), %sx ImageMagick (goal <= 0.25)\n" \
        "$1" "$ty" "$ry" "$tv" "$tm" "$(ratio "$ty" "$tv")" "$(ratio "$ty" "$tm")"
}

echo "$cores cores; three sizes of every page"
# Warm the page cache and the libraries once, unmeasured.
run_yb "$work/scans" >/dev/null
report "120-page PDF:" "$(run_yb "$work/book.pdf")" "$(vips_pdf)" "$(im_pdf)"
rm -rf "$work/v" "$work/m"
report "120 scans 2480x3508:" "$(run_yb "$work/scans")" "$(vips_scans)" "$(im_scans)"
rm -rf "$work/v" "$work/m" "$work/yb-out"
if [ "$long" = 1 ]; then
    "$bin/make_test_pdf" "$work/long.pdf" 1000 >/dev/null 2>&1
    read -r t r <<<"$(run_yb "$work/long.pdf")"
    printf "1,000-page PDF:        yb make %7.2f s, peak %s MiB (goal < 500)\n" "$t" "$r"
fi
