#!/bin/sh
# Many concurrent file downloads over one HTTP/2 connection each: h2load -c4 -m100 on a 1 MiB
# static file, against each lupre build named (default: build/lupre), on the same cores. Shows
# what letting files go and opening them again between streams costs a client that reads.
#   bench/h2_files.sh [server-cpus] [load-cpus] [lupre-binary...]
# Needs: apt-get install nghttp2-client curl
set -eu

server_cpus=${1:-0-1}
load_cpus=${2:-2-5}
shift 2 2>/dev/null || shift $#
[ $# -gt 0 ] || set -- "$(pwd)/build/lupre"
work=$(mktemp -d)
pid=""
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj /CN=localhost -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
mkdir -p "$work/static"
head -c 1048576 /dev/urandom > "$work/static/file.bin"
echo "{}" > "$work/machines.json"
for binary in "$@"; do
  (cd "$work" && LUPRE_PASSWORD=bench-files HTTP_PORT=29443 \
    HTTP_TLS_CERTIFICATE="$work/cert.pem" HTTP_TLS_PRIVATEKEY="$work/key.pem" \
    exec taskset -c "$server_cpus" "$binary" 2>"$work/log") &
  pid=$!
  until curl -skf -o /dev/null https://127.0.0.1:29443/static/file.bin; do sleep 0.1; done
  for streams in 1 100; do
    echo "== $binary: h2load -t4 -c4 -m$streams, 4000 requests"
    taskset -c "$load_cpus" h2load -t4 -c4 -m"$streams" -n4000 \
      https://127.0.0.1:29443/static/file.bin | grep -E 'finished in|requests:|status codes'
  done
  kill "$pid"
  wait "$pid" || true
  pid=""
done
