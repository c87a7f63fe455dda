#!/usr/bin/env bash
# Runs a command with a full disk at hand: a 1 MiB tmpfs of its own, named in YB_SMALL_DISK, that
# it unmounts afterwards. Skipped (77) where mounting is not allowed (no root, a container).
set -u
disk=$(mktemp -d /tmp/yb-small-disk.XXXXXX)
if ! mount -t tmpfs -o size=1m,mode=0700 yb-small-disk "$disk" 2>/dev/null; then
    rmdir "$disk"
    echo "with_small_disk: can't mount a small tmpfs here; skipped"
    exit 77
fi
YB_SMALL_DISK="$disk" "$@"
rc=$?
umount "$disk" && rmdir "$disk"
exit $rc
