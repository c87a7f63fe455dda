#!/usr/bin/env bash
# --help and --version of the viewer and of yb, and unknown options named, with no display at all.
set -u
viewer=$1 yb=$2
failed=0
check() { # description, expected status, expected text (a fixed string), command...
    local what=$1 status=$2 text=$3
    shift 3
    local out rc
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" 2>&1)
    rc=$?
    if [ "$rc" -ne "$status" ] || ! grep -qF -- "$text" <<<"$out"; then
        echo "FAIL $what: status $rc (wanted $status), output:"
        echo "$out"
        failed=1
    fi
}
check "viewer --help" 0 "Usage: yearbook-viewer [options] [SPREAD-PACKAGE [ZOOM-PACKAGE...]]" "$viewer" --help
check "viewer -h names the packages" 0 "zoom-package" "$viewer" -h
check "viewer --version" 0 "yearbook-viewer 0." "$viewer" --version
check "viewer unknown option" 1 "yearbook-viewer: Unknown option 'frobnicate'." "$viewer" --frobnicate book.yb
check "viewer Qt option passes, unknown still named" 1 "Unknown option 'x'." "$viewer" -style fusion -x
check "yb --version" 0 "yb 0." "$yb" --version
check "yb unknown option" 1 "yb: unknown option --frobnicate" "$yb" --frobnicate
[ "$failed" -eq 0 ] && echo "command line answers as it should"
exit "$failed"
