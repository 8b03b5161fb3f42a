#!/bin/sh
# Idle TLS connections, lupre against Debian's nginx on the same pinned CPU: the resident memory
# each holds once its handshake is done, over HTTP/1.1 and over HTTP/2 (bench/idle_tls_probe.py).
# Run from the project root after building:
#   bench/idle_tls.sh [server-cpu=2] [connections=2000]
set -eu

cpu=${1:-2}
connections=${2:-2000}
top=$(pwd)
build=${LUPRE_BUILD:-$top/build}
. "$top/bench/nginx.sh"
begin_work
"$top/bench/setup.sh"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
  -keyout "$work/server-key.pem" -out "$work/server-cert.pem" 2>/dev/null
mkdir -p "$work/lupre" "$work/www"

port=19600
for protocol in http/1.1 h2; do
  for server in lupre nginx; do
    port=$((port + 1))
    if [ "$server" = lupre ]; then
      (cd "$work/lupre" && LUPRE_PASSWORD=bench HTTP_TLS=true HTTP_PORT=$port \
        HTTP_TLS_CERTIFICATE="$work/server-cert.pem" HTTP_TLS_PRIVATEKEY="$work/server-key.pem" \
        exec prlimit --nofile=20000:20000 taskset -c "$cpu" "$build/lupre" 2>>"$work/lupre.log") &
      server_pid=$!
      measured_pid=$server_pid
    else
      # Its workers take the descriptors of the shell's limit.
      ulimit -n 20000
      start_nginx "$work" "$cpu" $((port + 100)) "$port" "root $work/www;"
      server_pid=$nginx_pid
    fi
    pids="$pids $server_pid"
    wait_for "https://127.0.0.1:$port"
    [ "$server" = nginx ] && measured_pid=$(pgrep -P "$server_pid")  # the worker holds them
    printf '%-6s ' "$server"
    python3 "$top/bench/idle_tls_probe.py" "$port" "$measured_pid" "$connections" "$protocol"
    kill "$server_pid"; wait "$server_pid" 2>/dev/null || true
  done
done
