#!/usr/bin/env bash
# Runs a command with a private CUPS server whose default printer is a cups-pdf queue, then stops
# the server. The command finds the server through CUPS_SERVER and the PDFs in YB_PDF_DIR.
# Exits 77 (skipped) where CUPS can't be run: cupsd and the cups-pdf backend need root.
set -u
if [ "$(id -u)" -ne 0 ] || ! command -v cupsd >/dev/null || [ ! -e /usr/lib/cups/backend/cups-pdf ]; then
    echo "with_cups: needs root, cupsd and printer-driver-cups-pdf; skipped"
    exit 77
fi
work=$(mktemp -d /tmp/yb-cups.XXXXXX)
chmod 755 "$work"
mkdir -p "$work/spool/tmp" "$work/cache" "$work/state" "$work/log" "$work/ppd"
cat > "$work/cupsd.conf" <<CONF
LogLevel warn
# Job files written at once, so a test can read a job it has just sent.
DirtyCleanInterval 0
Listen $work/cups.sock
Browsing No
IdleExitTimeout 0
DefaultAuthType Basic
<Location />
  Order allow,deny
  Allow localhost
</Location>
<Location /admin>
  Order allow,deny
  Allow localhost
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat > "$work/cups-files.conf" <<CONF
SystemGroup root lpadmin
PeerCred on
AccessLog $work/log/access_log
ErrorLog $work/log/error_log
PageLog $work/log/page_log
RequestRoot $work/spool
TempDir $work/spool/tmp
CacheDir $work/cache
StateDir $work/state
CONF
cupsd -f -c "$work/cupsd.conf" -s "$work/cups-files.conf" &
cupsd_pid=$!
cleanup() {
    kill "$cupsd_pid" 2>/dev/null
    wait "$cupsd_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
export CUPS_SERVER="$work/cups.sock"
for _ in $(seq 100); do
    lpstat -r 2>/dev/null | grep -q "is running" && break
    sleep 0.05
done
lpadmin -p YbPDF -v cups-pdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd -E || { cat "$work/log/error_log"; exit 1; }
lpadmin -d YbPDF
home=$(getent passwd "$(id -un)" | cut -d: -f6)
export YB_PDF_DIR="$home/PDF"
"$@"
