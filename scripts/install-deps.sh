#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demos need; does nothing when all are there.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    qt6-base-dev libqt6sql6-sqlite libqt6sql6-odbc unixodbc libsqliteodbc tdsodbc
    libjpeg62-turbo-dev libjpeg-turbo-progs
    cups libcups2-dev printer-driver-cups-pdf poppler-utils nginx xvfb xdotool openbox imagemagick xdg-utils
    python3 curl openssl
    librsvg2-bin appstream desktop-file-utils man-db libglib2.0-bin
    qt6-wayland weston qt6-l10n-tools qt6-translations-l10n
    python3-pyatspi at-spi2-core dbus
    postgresql odbc-postgresql libqt6sql6-psql
)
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
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
