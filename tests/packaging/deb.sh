#!/usr/bin/env bash
# Builds the Debian packages from the build folder (scripts/make-deb.sh) and checks them: what each
# holds (the program, the files the desktop meets named by the application id, icons, man pages,
# the sample, copyright and changelog, all owned by root), the dependencies found from the
# binaries, the version the programs report, and that lintian reports no error.
# Arguments: the build folder. Exits 77 (skipped) when a tool is missing.
set -u
build=$1
src=$(cd "$(dirname "$0")/../.." && pwd)
for tool in dpkg-deb dpkg-shlibdeps dpkg-gencontrol dpkg-parsechangelog lintian; do
    command -v "$tool" >/dev/null || { echo "deb: $tool is missing; skipped"; exit 77; }
done
work=$(mktemp -d /tmp/yb-deb.XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# make-deb.sh fails when lintian reports an error; its warnings are shown here.
YB_DEB_OUT=$work/out "$src/scripts/make-deb.sh" "$build" >"$work/make.log" 2>&1 || fail "make-deb.sh failed"
cat "$work/make.log"
grep -q '^E: ' "$work/make.log" && fail "lintian reports errors"
version=$(dpkg-parsechangelog -l "$src/packaging/debian/changelog" -S Version)
viewer=$(ls "$work"/out/yearbook-viewer_"$version"_*.deb 2>/dev/null)
yb=$(ls "$work"/out/yb_"$version"_*.deb 2>/dev/null)
[ -f "$viewer" ] && [ -f "$yb" ] || { echo "FAIL: no packages were made"; exit 1; }

id=org.yearbookviewer.yearbookviewer
contents() { dpkg-deb -c "$1" | awk '{ print $2, $NF }' | sed 's| \./| /|'; }
contents "$viewer" >"$work/viewer.list"
contents "$yb" >"$work/yb.list"
holds() { # PACKAGE-LIST PATH...
    local list=$1 f
    shift
    for f in "$@"; do grep -qx "root/root $f" "$list" || fail "$(basename "$list" .list) lacks $f"; done
}
holds "$work/viewer.list" /usr/bin/yearbook-viewer /usr/libexec/yearbook-viewer/yearbook-ocr \
    /usr/share/applications/$id.desktop \
    /usr/share/metainfo/$id.metainfo.xml /usr/share/mime/packages/$id.xml \
    /usr/share/icons/hicolor/scalable/apps/$id.svg /usr/share/icons/hicolor/48x48/apps/$id.png \
    /usr/share/icons/hicolor/scalable/mimetypes/$id.application-x-yearbook-package.svg \
    /usr/share/man/man1/yearbook-viewer.1.gz /usr/share/doc/yearbook-viewer/copyright \
    /usr/share/doc/yearbook-viewer/changelog.Debian.gz /usr/share/yearbook-viewer/YearbookA.yb \
    /usr/share/yearbook-viewer/YearbookB.yb /usr/share/yearbook-viewer/Yearbook.yb
holds "$work/yb.list" /usr/bin/yb /usr/share/man/man1/yb.1.gz /usr/share/doc/yb/copyright \
    /usr/share/doc/yb/changelog.Debian.gz /usr/share/yb/web-reader/app.js /usr/share/yb/web-reader/book.html
# Each file in one package only, nothing owned by the builder.
grep -e ' /usr/bin/yb$' -e '/yb\.1\.gz$' "$work/viewer.list" && fail "the viewer's package holds the yb tool"
grep -e 'yearbook-viewer' "$work/yb.list" && fail "yb's package holds the viewer's files"
grep -v '^root/root ' "$work/viewer.list" "$work/yb.list" && fail "files not owned by root"
grep -e '/LICENSE$' "$work/viewer.list" && fail "a licence file besides copyright"

# The dependencies are the libraries the binaries link, with versions.
names() { dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//'; }
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6 libjpeg62-turbo libcups2; do
    names "$viewer" | grep -qx "$lib" || fail "the viewer's package does not depend on $lib: $(dpkg-deb -f "$viewer" Depends)"
done
names "$yb" | grep -qx libc6 || fail "yb's package does not depend on libc6"
dpkg-deb -f "$viewer" Depends | grep -q '(>= ' || fail "the dependencies carry no versions"

# The programs in the packages report the packaged version.
dpkg-deb -x "$viewer" "$work/root"
dpkg-deb -x "$yb" "$work/root"
for program in yearbook-viewer yb; do
    "$work/root/usr/bin/$program" --version 2>&1 | grep -qF "${version%-*}" ||
        fail "$program --version does not say ${version%-*}: $("$work/root/usr/bin/$program" --version 2>&1 | head -n1)"
done
[ "$failed" -eq 0 ] && echo "the Debian packages hold what they should, and lintian reports no error"
exit "$failed"
