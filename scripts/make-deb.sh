#!/usr/bin/env bash
# Builds the Debian packages of the viewer (yearbook-viewer) and of the yb tool:
#     scripts/make-deb.sh [BUILD-FOLDER]
# Without a folder it builds the two programs in build-deb/ with Debian's build flags (hardening
# included); with one it packs what that folder has built. The packages land in the build folder's
# debs/ (or in $YB_DEB_OUT); the control data, changelog and copyright come from packaging/debian/, the
# dependencies from the binaries (dpkg-shlibdeps). lintian checks them when it is installed.
set -euo pipefail
umask 022
cd "$(dirname "$0")/.."
src=$PWD
build=${1:-}
if [ -z "$build" ]; then
    bash scripts/install-deps.sh --deb
    build=$src/build-deb
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
        LDFLAGS=$(dpkg-buildflags --get LDFLAGS) \
        cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF ${YB_CMAKE_ARGS:-} >/dev/null
    cmake --build "$build" -j"$(nproc)" --target yearbook-viewer yb icon_pngs
fi
build=$(cd "$build" && pwd)
out=${YB_DEB_OUT:-$build/debs}

version=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)
project=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ "${version%-*}" = "$project" ] ||
    { echo "packaging/debian/changelog is at $version, the program at $project: add a changelog entry" >&2; exit 1; }

# dpkg-shlibdeps and dpkg-gencontrol work in a tree laid out as a Debian source package.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/debian"
cp packaging/debian/control packaging/debian/changelog "$work/debian/"
mkdir -p "$out"
for package in yearbook-viewer:viewer yb:yb; do
    name=${package%:*}
    root=$work/debian/$name
    DESTDIR=$root cmake --install "$build" --prefix /usr --component "${package#*:}" >/dev/null
    # The programs: those on PATH and the viewer's reading helper.
    programs=("$root/usr/bin/"*)
    [ -d "$root/usr/libexec" ] && programs+=("$root/usr/libexec/"*/*)
    # As dh_strip does: no symbols, and neither the compiler's comment nor its notes.
    strip --remove-section=.comment --remove-section=.note "${programs[@]}"
    doc=$root/usr/share/doc/$name
    install -D -m 644 packaging/debian/copyright "$doc/copyright"
    gzip -9n <packaging/debian/changelog >"$doc/changelog.Debian.gz"
    find "$root/usr/share/man" -type f -name '*.[1-9]' -exec gzip -9n {} +
    mkdir -m 755 "$root/DEBIAN"
    (cd "$work" && dpkg-shlibdeps -T"debian/$name.substvars" "${programs[@]#"$work/"}")
    (cd "$work" && dpkg-gencontrol -p"$name" -P"debian/$name" -T"debian/$name.substvars")
    (cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum >DEBIAN/md5sums)
    chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
    dpkg-deb --root-owner-group -Zxz --build "$root" "$out/${name}_${version}_$(dpkg --print-architecture).deb" >/dev/null
    echo "$out/${name}_${version}_$(dpkg --print-architecture).deb"
done
if command -v lintian >/dev/null; then
    lintian --fail-on error --tag-display-limit 0 "$out"/yearbook-viewer_"$version"_*.deb "$out"/yb_"$version"_*.deb
fi
