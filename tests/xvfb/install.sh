#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what lands: the metainfo, the desktop entry,
# the MIME type (a package without its extension is recognised), the man pages, the icons; that an
# install inside DESTDIR leaves the desktop's caches to the packager; and that the installed viewer,
# started as the menu starts it with only XDG variables pointing at the prefix, opens the installed
# sample yearbook and zooms from the installed full-size package, under Xvfb.
# Arguments: the build folder. Exits 77 (skipped) when a tool is missing.
set -u
build=$1
. "$(dirname "$0")/common.sh" install Xvfb xdotool import convert appstreamcli desktop-file-validate man gio
prefix="$work/prefix"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
DESTDIR="$work/destdir" cmake --install "$build" --prefix /usr >"$work/destdir.log" 2>&1 ||
    { cat "$work/destdir.log"; exit 1; }

share="$prefix/share"
id=org.yearbookviewer.yearbookviewer
for f in bin/yearbook-viewer bin/yb libexec/yearbook-viewer/yearbook-ocr share/applications/$id.desktop \
    share/metainfo/$id.metainfo.xml share/mime/packages/$id.xml \
    share/man/man1/yearbook-viewer.1 share/man/man1/yb.1 share/doc/yearbook-viewer/LICENSE \
    share/yearbook-viewer/YearbookA.yb share/yearbook-viewer/YearbookB.yb share/yearbook-viewer/Yearbook.yb \
    share/icons/hicolor/scalable/apps/$id.svg \
    share/icons/hicolor/scalable/mimetypes/$id.application-x-yearbook-package.svg; do
    [ -f "$prefix/$f" ] || fail "$f was not installed"
done
# The reading helper runs where it was installed: it loads its languages, says it is ready and
# ends when its input closes.
"$prefix/libexec/yearbook-viewer/yearbook-ocr" --languages eng --memory-mib 1536 </dev/null >"$work/ocr.out" 2>&1 ||
    fail "the installed reading helper did not start: $(cat "$work/ocr.out")"
[ "$(od -An -tx1 "$work/ocr.out" | tr -d ' \n')" = 0100000001 ] || fail "the installed reading helper did not say it is ready"
for size in 16 32 48 64 128 256; do
    for png in "$share/icons/hicolor/${size}x$size/apps/$id.png" \
        "$share/icons/hicolor/${size}x$size/mimetypes/$id.application-x-yearbook-package.png"; do
        [ "$(identify -format '%wx%h' "$png" 2>/dev/null)" = "${size}x$size" ] || fail "no $size px icon $png"
    done
done

appstreamcli validate --no-net --pedantic "$share/metainfo/$id.metainfo.xml" >"$work/as.log" 2>&1 ||
    { cat "$work/as.log"; fail "the metainfo does not validate"; }
desktop-file-validate "$share/applications/$id.desktop" || fail "the desktop entry does not validate"
# Each name the desktop entry and the MIME type give resolves to an installed icon.
icon=$(sed -n 's/^Icon=//p' "$share/applications/$id.desktop")
[ "$icon" = "$id" ] || fail "the desktop entry's icon is '$icon', not the application id"
type_icon=$(sed -n 's/.*<icon name="\([^"]*\)".*/\1/p' "$share/mime/packages/$id.xml")
[ -f "$share/icons/hicolor/scalable/mimetypes/$type_icon.svg" ] || fail "the file type's icon '$type_icon' is not installed"
for page in yearbook-viewer yb; do
    out=$(MANWIDTH=80 man --warnings -l "$share/man/man1/$page.1" 2>"$work/man.err")
    [ -s "$work/man.err" ] && { cat "$work/man.err"; fail "man $page warns"; }
    echo "$out" | grep -q "^NAME" || fail "man $page does not render"
done

# The live install taught the prefix's MIME database the type, by magic as well as by name; the
# install inside DESTDIR left that to the packager.
cp "$share/yearbook-viewer/YearbookA.yb" "$work/a-book-without-extension"
type=$(XDG_DATA_DIRS="$share:/usr/share" gio info -a standard::content-type "$work/a-book-without-extension" |
    sed -n 's/.*standard::content-type: //p')
[ "$type" = application/x-yearbook-package ] || fail "a package without its extension is '$type'"
# A package opened from the file manager starts the viewer: its entry is the type's default (GLib
# offers only entries whose program is on PATH).
default=$(PATH="$prefix/bin:$PATH" XDG_DATA_DIRS="$share" XDG_DATA_HOME="$work/nohome" \
    gio mime application/x-yearbook-package 2>&1 | head -n1)
case $default in *"$id.desktop"*) ;; *) fail "the file type's default application: $default" ;; esac
[ -f "$share/mime/mime.cache" ] || fail "the live install did not update the MIME database"
[ -e "$work/destdir/usr/share/mime/mime.cache" ] && fail "the DESTDIR install updated the MIME database"
[ -e "$work/destdir/usr/share/applications/mimeinfo.cache" ] && fail "the DESTDIR install updated the desktop database"

# The installed viewer, as the menu starts it: the desktop entry's command, found on PATH, with
# nothing but the XDG variables pointing at the prefix.
command=$(sed -n 's/^Exec=//p' "$share/applications/$id.desktop" | sed 's/ %[fFuU]//')
# Xvfb picks a free display itself, so tests running side by side never share one; it must not
# reset when the probe below disconnects, or the viewer may meet it mid-reset.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
display=":$(head -n1 "$work/display")"
DISPLAY=$display xdotool getdisplaygeometry >/dev/null 2>&1 || { echo "FAIL: Xvfb did not start"; exit 1; }
mkdir -m 700 "$work/run"
mkdir "$work/home"
env -i HOME="$work/home" PATH="$prefix/bin:/usr/bin:/bin" DISPLAY="$display" XDG_RUNTIME_DIR="$work/run" \
    XDG_DATA_DIRS="$share" XDG_CONFIG_DIRS="$prefix/etc/xdg" $command >"$work/viewer.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 100); do
    wid=$(xdotool search --onlyvisible --name "Yearbook viewer" 2>/dev/null | head -n1)
    [ -n "$wid" ] && break
    sleep 0.1
done
[ -n "$wid" ] || { cat "$work/viewer.log"; echo "FAIL: the installed viewer never showed its window"; exit 1; }
sleep 0.5

mean() { # mean colour of an image (or a crop of it) as "R G B"
    convert "$@" -resize '1x1!' -depth 8 txt:- | sed -n 2p | sed -E 's/.*\(([0-9.]+),([0-9.]+),([0-9.]+).*/\1 \2 \3/' |
        awk '{printf "%d %d %d", $1, $2, $3}'
}
close() { # two "R G B" within 12 on every channel
    set -- $1 $2
    local d; for d in $(( $1 - $4 )) $(( $2 - $5 )) $(( $3 - $6 )); do [ "${d#-}" -le 12 ] || return 1; done
}
"$prefix/bin/yb" extract "$share/yearbook-viewer/YearbookA.yb" 0 "$work/page0.jpg" >/dev/null
want=$(mean "$work/page0.jpg")
eval "$(xdotool getwindowgeometry --shell "$wid")"
for _ in $(seq 20); do # until the first spread is painted
    import -window root "$work/spread.png"
    got=$(mean "$work/spread.png" -crop "513x744+$X+$Y" +repage)
    close "$got" "$want" && break
    sleep 0.25
done
close "$got" "$want" || fail "the installed viewer shows ($got) where the sample's first page ($want) belongs"

# Zoom: Z, then the page choice (Left) with Enter; the zoom window shows the full-size page.
xdotool windowfocus --sync "$wid"
sleep 0.2
xdotool key z
for _ in $(seq 50); do xdotool search --onlyvisible --name "^Select$" >/dev/null 2>&1 && break; sleep 0.1; done
xdotool key Return
for _ in $(seq 50); do
    full=$(xdotool search --onlyvisible --name "^Page -1 " 2>/dev/null | head -n1) # the zoom window names the page
    [ -n "$full" ] && break
    sleep 0.1
done
if [ -z "$full" ]; then
    fail "zoom never showed the installed full-size page"
else
    "$prefix/bin/yb" extract "$share/yearbook-viewer/Yearbook.yb" 0 "$work/full0.jpg" >/dev/null
    want=$(mean "$work/full0.jpg" -crop 200x200+100+100 +repage)
    for _ in $(seq 20); do # until the zoom window is painted
        eval "$(xdotool getwindowgeometry --shell "$full")"
        import -window root "$work/zoom.png"
        # The top left of the full-size page: the window shows it at 1:1, larger than the window.
        got=$(mean "$work/zoom.png" -crop "200x200+$((X + 100))+$((Y + 100))" +repage)
        close "$got" "$want" && break
        sleep 0.25
    done
    close "$got" "$want" || fail "the zoom window shows ($got) where the full-size page ($want) belongs"
fi
[ -s "$work/viewer.log" ] && cat "$work/viewer.log"
[ "$failed" -eq 0 ] && echo "installed into $prefix: files, metadata and the installed viewer all as they should be"
exit "$failed"
