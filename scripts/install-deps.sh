#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demos need; does nothing when all are there.
set -euo pipefail

# Building and running the viewer: all that scripts/run.sh asks for (--viewer).
viewer_packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-l10n-tools qt6-translations-l10n qt6-wayland
    libjpeg62-turbo-dev libcups2-dev xdg-utils
    libtesseract-dev libleptonica-dev tesseract-ocr-eng tesseract-ocr-deu
)
# Building yb's makers' tools and the Debian packages (--deb, and the test that builds them).
deb_packages=(
    librsvg2-bin dpkg-dev lintian
    libvips-dev libpoppler-glib-dev libpoppler-dev libfontconfig-dev libcairo2-dev
)
# The tests and the demos: servers the tests start as their own processes, displays, validators.
test_packages=(
    libqt6sql6-sqlite libqt6sql6-odbc unixodbc libsqliteodbc tdsodbc
    libjpeg-turbo-progs zlib1g-dev
    cups printer-driver-cups-pdf poppler-utils nginx xvfb xdotool openbox imagemagick
    python3 python3-yaml curl openssl
    appstream desktop-file-utils man-db libglib2.0-bin
    weston
    python3-pyatspi at-spi2-core dbus
    postgresql odbc-postgresql libqt6sql6-psql
    tesseract-ocr fonts-dejavu-core
    libvips-tools ghostscript
    chromium chromium-driver python3-selenium
)
packages=("${viewer_packages[@]}")
case "${1:-}" in
    --viewer) ;;
    --deb) packages+=("${deb_packages[@]}") ;;
    *) packages+=("${deb_packages[@]}" "${test_packages[@]}") ;;
esac
if [ "${1:-}" = "--fuzz" ]; then
    packages+=(clang-14 libclang-rt-14-dev)
fi
# The outside-in benchmark against Evince: Evince itself, XTest for the watcher, zip for the CBZ.
if [ "${1:-}" = "--bench" ]; then
    packages+=(evince libxtst-dev zip)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Run as root or install sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
# Debian starts the servers it installs (nginx, PostgreSQL, CUPS) and enables them at boot; the tests
# run their own instances. So no service may start while installing, and those installed now are
# disabled afterwards.
policy=/usr/sbin/policy-rc.d
if [ ! -e $policy ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee $policy >/dev/null
    $sudo chmod 755 $policy
    trap '$sudo rm -f $policy' EXIT
fi
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
units=()
for p in "${missing[@]}"; do
    case $p in
        nginx | postgresql) units+=("$p.service") ;;
        cups) units+=(cups.service cups.socket cups.path) ;;
    esac
done
for unit in "${units[@]}"; do
    if command -v systemctl >/dev/null; then
        $sudo systemctl disable --quiet "$unit" 2>/dev/null || true
        if [ -d /run/systemd/system ]; then $sudo systemctl stop "$unit" || true; fi
    fi
    # Machines booted by sysvinit start the init.d scripts instead.
    if [ "${unit%.service}" != "$unit" ]; then $sudo update-rc.d "${unit%.service}" disable >/dev/null 2>&1 || true; fi
done
