#!/usr/bin/env bash
# Runs a command with nginx serving a fresh folder on a free loopback port, then stops nginx.
# The command finds the port in YB_HTTP_PORT, the served folder in YB_HTTP_ROOT, the same folder
# over TLS on YB_HTTPS_PORT, and the test authority that signed its certificate in YB_HTTP_CA.
# YB_HTTP_RATE (bytes a second, nginx syntax such as 40k) slows every answer down; anything under
# /yearbooks/slow... comes at 400 KB a second. Pages (*S.jpg) are fresh for an hour (Cache-Control),
# except under /yearbooks/etagonly/ (only ETag and Last-Modified).
# The access log says for each request its status, body bytes, the Range and If-None-Match asked
# with, the protocol and the connection's number. A test may add locations to the plain server as
# files *.conf in YB_HTTP_CONF, and have nginx read them again with a SIGHUP to the pid in YB_HTTP_PID.
set -u
command -v nginx >/dev/null || { echo "with_nginx: nginx is not installed; skipped"; exit 77; }
work=$(mktemp -d /tmp/yb-nginx.XXXXXX)
chmod 755 "$work"
mkdir -p "$work/root" "$work/temp" "$work/logs" "$work/conf.d"
chmod 755 "$work/root"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'; }
port=$(free_port)
# TLS on a second port, with a certificate for 127.0.0.1 from an authority made here: the tests
# trust it through the viewer's caFile setting, or see it refused without.
tls_port=$(free_port)
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Yearbook test authority" \
    -keyout "$work/ca.key" -out "$work/ca.pem" >/dev/null 2>&1
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$work/server.key" -out "$work/server.csr" \
    >/dev/null 2>&1
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > "$work/server.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 2 \
    -extfile "$work/server.ext" -out "$work/server.pem" >/dev/null 2>&1
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat > "$work/nginx.conf" <<CONF
$user_line
worker_processes 1;
# A reload must not wait on a trickling answer an old worker still sends.
worker_shutdown_timeout 2s;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 64; }
http {
    log_format yb '\$remote_addr "\$request" \$status \$body_bytes_sent range="\$http_range" '
                  'inm="\$http_if_none_match" \$server_protocol tls=\$ssl_protocol conn=\$connection';
    access_log $work/logs/access.log yb;
    client_body_temp_path $work/temp/body;
    proxy_temp_path $work/temp/proxy;
    fastcgi_temp_path $work/temp/fastcgi;
    uwsgi_temp_path $work/temp/uwsgi;
    scgi_temp_path $work/temp/scgi;
    types { image/jpeg jpg; application/octet-stream yb; }
    server {
        listen 127.0.0.1:$port;
        root $work/root;
        limit_rate ${YB_HTTP_RATE:-0};
        location ~ S\.jpg\$ { expires 1h; }
        location /yearbooks/slow { limit_rate 400k; }
        location ^~ /yearbooks/etagonly/ { }
        include $work/conf.d/*.conf;
    }
    server {
        listen 127.0.0.1:$tls_port ssl http2;
        ssl_certificate $work/server.pem;
        ssl_certificate_key $work/server.key;
        ssl_protocols TLSv1.2 TLSv1.3;
        root $work/root;
        location ~ S\.jpg\$ { expires 1h; }
    }
}
CONF
nginx -e "$work/logs/error.log" -c "$work/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
cleanup() {
    kill "$nginx_pid" 2>/dev/null
    wait "$nginx_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.05
done
export YB_HTTP_PORT=$port YB_HTTP_ROOT="$work/root" YB_HTTPS_PORT=$tls_port YB_HTTP_CA="$work/ca.pem"
export YB_HTTP_CONF="$work/conf.d" YB_HTTP_PID="$work/nginx.pid"
"$@"
