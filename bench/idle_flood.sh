#!/bin/sh
# Idle connections, lupre against Debian's nginx on the same pinned CPU, plain HTTP: 5,000 idle
# connections from 50 loopback clients while one more client asks for "/login" every 2 ms
# (bench/idle_flood_bench.cpp). Twice: with descriptors for them all (where lupre still holds at
# most its cap of 4,096 and closes idle connections for the rest, and nginx holds all), and with
# room for about 4,000 (lupre under an open-file limit of 8,300, which leaves it a total of 4,096
# on one CPU; nginx with 4,096 worker connections), so that both close idle connections for new
# ones.
# Run from the project root after building with -DLUPRE_BENCH=ON:
#   bench/idle_flood.sh [server-cpu=2] [connections=5000] [clients=50]
set -eu

cpu=${1:-2}
connections=${2:-5000}
clients=${3:-50}
top=$(pwd)
build=${LUPRE_BUILD:-$top/build}
. "$top/bench/nginx.sh"
begin_work
[ -x "$build/bench/idle_flood_bench" ] || { echo "build bench/idle_flood_bench first"; exit 1; }

mkdir -p "$work/www" "$work/lupre"

# nginx NAME WORKER_CONNECTIONS PORT: one worker, serving a file as "/login".
run_nginx() {
  mkdir -p "$work/$1/logs"
  chmod 755 "$work"
  cat > "$work/$1/nginx.conf" <<CONF
worker_processes 1;
worker_rlimit_nofile 20000;
pid $work/$1/nginx.pid;
error_log $work/$1/logs/error.log crit;
events { worker_connections $2; }
http {
  access_log off;
  keepalive_requests 1000000;
  keepalive_timeout 3600s;
  client_header_timeout 3600s;
  server { listen 127.0.0.1:$3; root $work/www; location = /login { default_type text/html; } }
}
CONF
  taskset -c "$cpu" nginx -p "$work/$1" -c "$work/$1/nginx.conf" -g 'daemon off;' &
  server_pid=$!
  pids="$pids $server_pid"
  wait_for "http://127.0.0.1:$3"
  measured_pid=$(pgrep -P "$server_pid")  # the worker holds the connections
}

# lupre NOFILE PORT
run_lupre() {
  (cd "$work/lupre" && LUPRE_PASSWORD=bench HTTP_TLS=false HTTP_PORT=$2 \
    exec prlimit --nofile="$1:$1" taskset -c "$cpu" "$build/lupre" 2>>"$work/lupre.log") &
  server_pid=$!
  pids="$pids $server_pid"
  wait_for "http://127.0.0.1:$2"
  measured_pid=$server_pid
  curl -s "http://127.0.0.1:$2/login" > "$work/www/login"
}

stop_server() {
  kill "$server_pid"; wait "$server_pid" 2>/dev/null || true
}

port=19500
for room in all 4096; do
  if [ "$room" = all ]; then nofile=20000; nginx_connections=20000; else nofile=8300; nginx_connections=4096; fi
  for server in lupre nginx; do
    port=$((port + 1))
    echo "== $server, room for $room"
    if [ "$server" = lupre ]; then run_lupre "$nofile" "$port"; else run_nginx "nginx-$room" "$nginx_connections" "$port"; fi
    "$build/bench/idle_flood_bench" "$port" "$measured_pid" "$connections" "$clients"
    stop_server
  done
done
grep -E "make room|Accept error" "$work/lupre.log" || true
