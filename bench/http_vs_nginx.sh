#!/bin/sh
# Requests/s and latency of lupre's static route against Debian's nginx serving the same small
# file, on the same cores: wrk for HTTP/1.1 keep-alive over plain TCP, h2load for HTTP/2 over
# TLS. Run by hand from the project root after `make build`:
#   bench/http_vs_nginx.sh [server-cpus] [load-cpus] [seconds]
# Needs: apt-get install nginx-light wrk nghttp2-client
set -eu

server_cpus=${1:-0-1}
load_cpus=${2:-2-9}
seconds=${3:-10}
top=$(pwd)
. "$top/bench/nginx.sh"
begin_work

"$top/bench/setup.sh"
for tool in nginx wrk h2load taskset openssl; do
  command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install nginx-light wrk nghttp2-client)"; exit 1; }
done

mkdir -p "$work/static"
cp "$top/assets/favicon.ico" "$work/static/favicon.ico"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj /CN=localhost -keyout "$work/server-key.pem" -out "$work/server-cert.pem" 2>/dev/null
workers=$(taskset -c "$server_cpus" nproc)

start_nginx "$work" "$server_cpus" 18080 18443 "types { image/x-icon ico; } location /static/ { root $work; }"
pids="$pids $nginx_pid"

cd "$work"
LUPRE_PASSWORD=bench HTTP_TLS=false HTTP_PORT=28080 taskset -c "$server_cpus" "$top/build/lupre" 2>"$work/plain.log" &
pids="$pids $!"
LUPRE_PASSWORD=bench HTTP_PORT=28443 taskset -c "$server_cpus" "$top/build/lupre" 2>"$work/tls.log" &
pids="$pids $!"
sleep 2

path=/static/favicon.ico
echo "server cpus: $server_cpus ($workers), load cpus: $load_cpus, $seconds s per run"
for target in "nginx http://127.0.0.1:18080" "lupre http://127.0.0.1:28080"; do
  set -- $target
  echo "== $1 HTTP/1.1 (wrk -t4 -c64)"
  taskset -c "$load_cpus" wrk -t4 -c64 -d"${seconds}s" --latency "$2$path" | grep -E 'Requests/sec|Latency|50%|75%|90%|99%|Non-2xx'
done
for target in "nginx https://127.0.0.1:18443" "lupre https://127.0.0.1:28443"; do
  set -- $target
  echo "== $1 HTTP/2 over TLS (h2load -t4 -c64 -m10)"
  rm -f "$work/h2.log"
  taskset -c "$load_cpus" h2load -t4 -c64 -m10 -D "$seconds" --log-file="$work/h2.log" "$2$path" |
    grep -E 'finished in|requests:|time for request|status codes'
  # The log holds one line per request; its third column is the latency in microseconds.
  sort -n -k3 "$work/h2.log" | awk '{ l[NR] = $3 } END {
    printf "    latency p50 %.2f ms, p99 %.2f ms (%d requests)\n", l[int(NR*0.5)]/1000, l[int(NR*0.99)]/1000, NR }'
done
