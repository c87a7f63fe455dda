#!/usr/bin/env bash
# Runs a command with a PostgreSQL server of its own (a fresh cluster, a private socket folder and
# a free loopback port, a password login), then stops it. The command finds it in YB_PG_SOCKET,
# YB_PG_PORT, YB_PG_USER, YB_PG_PASSWORD and YB_PG_DATABASE, and stops or starts it again with
# "$YB_PG_CONTROL stop|start", or freezes and thaws it with "pause|resume".
set -u
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$bin/postgres" ] || { echo "with_postgres: PostgreSQL is not installed; skipped"; exit 77; }
work=$(mktemp -d /tmp/yb-postgres.XXXXXX)
chmod 755 "$work"
mkdir -p "$work/socket"
# The server refuses to run as root: it runs as the postgres account then.
as=()
if [ "$(id -u)" -eq 0 ]; then
    as=(setpriv --reuid=postgres --regid=postgres --init-groups)
    chown postgres "$work" "$work/socket"
fi
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
printf '%s\n' "$password" > "$work/password"
chmod 600 "$work/password"
[ "$(id -u)" -eq 0 ] && chown postgres "$work/password"
"${as[@]}" "$bin/initdb" -D "$work/data" -U yearbooks --auth=scram-sha-256 --pwfile="$work/password" \
    -E UTF8 --locale=C.UTF-8 >"$work/initdb.log" 2>&1 || { cat "$work/initdb.log"; rm -rf "$work"; exit 1; }
cat > "$work/control" <<CTL
#!/usr/bin/env bash
case "\$1" in
start) ${as[*]} "$bin/pg_ctl" -D "$work/data" -l "$work/server.log" -w -t 20 \\
           -o "-k $work/socket -p $port -c listen_addresses=127.0.0.1" start >/dev/null ;;
stop) ${as[*]} "$bin/pg_ctl" -D "$work/data" -m immediate -w stop >/dev/null ;;
# A server that takes connections and questions and never answers: every process of it frozen.
pause|resume) pid=\$(head -1 "$work/data/postmaster.pid")
    sig=STOP; [ "\$1" = resume ] && sig=CONT
    kill -\$sig \$pid \$(pgrep -P \$pid) ;;
esac
CTL
chmod 755 "$work/control"
cleanup() {
    "$work/control" resume 2>/dev/null
    "$work/control" stop 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
"$work/control" start || { cat "$work/server.log"; exit 1; }
PGPASSWORD=$password "$bin/psql" -h "$work/socket" -p "$port" -U yearbooks -d postgres -q \
    -c "CREATE DATABASE catalogue" >/dev/null || exit 1
export YB_PG_SOCKET="$work/socket" YB_PG_PORT=$port YB_PG_USER=yearbooks YB_PG_PASSWORD=$password \
    YB_PG_DATABASE=catalogue YB_PG_CONTROL="$work/control"
"$@"
