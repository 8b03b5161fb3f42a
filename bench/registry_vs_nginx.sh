#!/bin/sh
# "/list" and "/manage" of lupre with 1,000 and with 100,000 machines, against Debian's nginx
# serving the very same bytes as static files, on the same cores: wrk for HTTP/1.1 keep-alive
# over plain TCP, h2load for HTTP/2 over TLS, both with the session cookie. Then how long an
# add takes while 64 clients read "/list". Run by hand from the project root:
#   cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DLUPRE_BENCH=ON && cmake --build build -j4
#   bench/registry_vs_nginx.sh [server-cpus] [load-cpus] [seconds]
# Needs: apt-get install nginx-light wrk nghttp2-client
set -eu

server_cpus=${1:-0-1}
load_cpus=${2:-2-9}
seconds=${3:-10}
top=$(pwd)
build=${LUPRE_BUILD:-$top/build}
. "$top/bench/nginx.sh"
begin_work

"$top/bench/setup.sh"
for tool in nginx wrk h2load taskset openssl curl; do
  command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install nginx-light wrk nghttp2-client curl)"; exit 1; }
done
if [ ! -x "$build/lupre" ] || [ ! -x "$build/bench/add_during_reads_bench" ]; then
  echo "build lupre and the benchmarks first (-DLUPRE_BENCH=ON) into $build, or set LUPRE_BUILD"
  exit 1
fi

mkdir -p "$work/www" "$work/plain" "$work/tls"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj /CN=localhost -keyout "$work/server-key.pem" -out "$work/server-cert.pem" 2>/dev/null
workers=$(taskset -c "$server_cpus" nproc)
password=bench-registry

# The files are named like the routes and carry the routes' media types.
start_nginx "$work" "$server_cpus" 19080 19443 "root $work/www;
    location = /list { default_type application/json; }
    location = /manage { default_type \"text/html; charset=utf-8\"; }"
pids=$nginx_pid

# wrk -t4 -c$3 on $2 (the URL) with the session cookie $4, labelled $1.
run_wrk() {
  echo "== $1 HTTP/1.1 (wrk -t4 -c$3)"
  taskset -c "$load_cpus" wrk -t4 -c"$3" -d"${seconds}s" --latency -H "Cookie: session=$4" "$2" |
    grep -E 'Requests/sec|Transfer/sec| 50%| 99%|Non-2xx'
}

# h2load -t4 -c$3 -m$4 on $2 with the session cookie $5, labelled $1.
run_h2load() {
  echo "== $1 HTTP/2 over TLS (h2load -t4 -c$3 -m$4)"
  rm -f "$work/h2.log"
  taskset -c "$load_cpus" h2load -t4 -c"$3" -m"$4" -D "$seconds" -H "cookie: session=$5" \
    --log-file="$work/h2.log" "$2" | grep -E 'finished in|requests:|status codes'
  # One line per request; its third column is the latency in microseconds.
  sort -n -k3 "$work/h2.log" | awk '{ l[NR] = $3 } END {
    printf "    latency p50 %.2f ms, p99 %.2f ms (%d requests)\n", l[int(NR*0.5)]/1000, l[int(NR*0.99)]/1000, NR }'
}

echo "server cpus: $server_cpus ($workers), load cpus: $load_cpus, $seconds s per run"
for machines in 1000 100000; do
  write_machines "$machines" > "$work/plain/machines.json"
  cp "$work/plain/machines.json" "$work/tls/machines.json"
  (cd "$work/plain" && LUPRE_PASSWORD=$password HTTP_TLS=false HTTP_PORT=29080 \
    exec taskset -c "$server_cpus" "$build/lupre" 2>"$work/plain.log") &
  plain_pid=$!
  (cd "$work/tls" && LUPRE_PASSWORD=$password HTTP_PORT=29443 \
    HTTP_TLS_CERTIFICATE="$work/server-cert.pem" HTTP_TLS_PRIVATEKEY="$work/server-key.pem" \
    exec taskset -c "$server_cpus" "$build/lupre" 2>"$work/tls.log") &
  tls_pid=$!
  pids="$nginx_pid $plain_pid $tls_pid"
  wait_for http://127.0.0.1:29080
  wait_for https://127.0.0.1:29443
  plain_token=$(log_in http://127.0.0.1:29080 "$password")
  tls_token=$(log_in https://127.0.0.1:29443 "$password")

  # nginx serves what the service answers, byte for byte.
  curl -s -o "$work/www/list" -H "Cookie: session=$plain_token" http://127.0.0.1:29080/list
  curl -s -o "$work/www/manage" -H "Cookie: session=$plain_token" http://127.0.0.1:29080/manage
  echo
  echo "#### $machines machines: /list $(wc -c < "$work/www/list") bytes, /manage $(wc -c < "$work/www/manage") bytes"

  for route in /list /manage; do
    # Each connection holds one answer in memory at a time (h2load: one per stream). A
    # 75 MB page of 100,000 machines on 640 streams would take 48 GB, so the big answers get
    # fewer connections and one stream each, the same for both servers.
    connections=64 streams=10
    if [ "$machines" -gt 1000 ]; then
      streams=1
      [ "$route" = /manage ] && connections=8
    fi
    run_wrk "nginx $route" "http://127.0.0.1:19080$route" "$connections" "$plain_token"
    run_wrk "lupre $route" "http://127.0.0.1:29080$route" "$connections" "$plain_token"
    run_h2load "nginx $route" "https://127.0.0.1:19443$route" "$connections" "$streams" "$tls_token"
    run_h2load "lupre $route" "https://127.0.0.1:29443$route" "$connections" "$streams" "$tls_token"
  done

  echo "== lupre: adds while 64 clients read /list (HTTP/1.1)"
  adds=1000
  [ "$machines" -gt 1000 ] && adds=200
  taskset -c "$load_cpus" "$build/bench/add_during_reads_bench" 29080 "$plain_token" 64 "$adds"

  kill "$plain_pid" "$tls_pid"
  wait "$plain_pid" "$tls_pid" || true
  pids=$nginx_pid
done
