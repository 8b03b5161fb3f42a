#!/bin/sh
# Instructions per request of two builds of lupre, counted by callgrind. A count is the same
# whatever else the machine runs, where rates and CPU time move by a factor of two on a shared
# machine, so a change of a few per cent on one row shows.
#
#   LUPRE_BEFORE=path/to/an/older/lupre bench/instructions_per_request.sh [requests=3000]
#
# LUPRE_ROWS picks rows (list1 list2 anon manage post1 post2: all by default).
# Each row starts each build under callgrind (the count zeroed once it serves and is logged
# in), sends the requests with h2load from 4 connections, and divides the count by them.
# Threads run one at a time under valgrind, so the count includes no waiting, only work.
set -eu

requests=${1:-3000}
top=$(pwd)
build=${LUPRE_BUILD:-$top/build}
before=${LUPRE_BEFORE:?set LUPRE_BEFORE to the lupre to compare with}
. "$top/bench/nginx.sh"
begin_work

"$top/bench/setup.sh"
command -v valgrind > /dev/null || apt-get install -y -qq valgrind > /dev/null
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
  -keyout "$work/server-key.pem" -out "$work/server-cert.pem" 2>/dev/null
write_machines 1000 > "$work/machines.json"
# A form body past what a connection keeps without a share of the memory of requests in progress.
head -c 65536 /dev/zero | tr '\0' 'a' > "$work/body"
password=bench-instructions

# control OPTION PID PORT gives callgrind a command. Valgrind takes it when one of the
# program's threads runs, so a plain request to PORT wakes one (over HTTPS a failed handshake):
# the first wakes it at once, so the count holds at most part of one such request.
control() {
  callgrind_control "$1" "$2" > /dev/null 2>&1 &
  local asking=$!
  while kill -0 "$asking" 2> /dev/null; do
    curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$3/login" || true
    sleep 0.2
  done
  wait "$asking"
}

# count NAME BINARY ROW prints the instructions per request of ROW served by BINARY.
count() {
  local dir="$work/$3-$1" port=39500 scheme=http tls=false
  case $3 in list2 | post2) scheme=https tls=true ;; esac
  mkdir -p "$dir" && cp "$work/machines.json" "$dir/"
  (cd "$dir" && LUPRE_PASSWORD=$password HTTP_TLS=$tls HTTP_PORT=$port \
    HTTP_TLS_CERTIFICATE="$work/server-cert.pem" HTTP_TLS_PRIVATEKEY="$work/server-key.pem" \
    sh -c 'echo $$ > pid; exec valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$0"' \
    "$2" 2> "$dir/log") &
  while [ ! -s "$dir/pid" ]; do sleep 0.05; done
  local pid
  pid=$(cat "$dir/pid")
  pids="$pids $pid"
  # Start-up hashes the password under valgrind: far slower than wait_for allows.
  for _ in $(seq 600); do
    curl -sk -o /dev/null "$scheme://127.0.0.1:$port/login" && break
    sleep 0.1
  done
  local token
  token=$(log_in "$scheme://127.0.0.1:$port" "$password")
  control -z "$pid" "$port"
  case $3 in
    list1) h2load --h1 -n "$requests" -c 4 -H "Cookie: session=$token" "http://127.0.0.1:$port/list" ;;
    anon) h2load --h1 -n "$requests" -c 4 "http://127.0.0.1:$port/manage" ;;
    manage) h2load --h1 -n "$requests" -c 4 -H "Cookie: session=$token" "http://127.0.0.1:$port/manage" ;;
    list2) h2load -n "$requests" -c 4 -m 10 -H "cookie: session=$token" "https://127.0.0.1:$port/list" ;;
    post1) h2load --h1 -n "$requests" -c 4 -d "$work/body" "http://127.0.0.1:$port/manage" ;;
    post2) h2load -n "$requests" -c 4 -m 10 -d "$work/body" "https://127.0.0.1:$port/manage" ;;
  esac > "$dir/h2load.log"
  grep -q "$requests done, .* 0 errored" "$dir/h2load.log" || { echo "$3: requests failed"; cat "$dir/h2load.log"; exit 1; }
  control -d "$pid" "$port"
  kill "$pid"
  while kill -0 "$pid" 2> /dev/null; do sleep 0.1; done
  # The dump made on request holds the events since the zeroing; its "summary" is the total.
  awk -v n="$requests" '/^summary:/ { total = $2 } END { printf "%.0f", total / n }' \
    "$(ls -t "$dir"/callgrind.out.* | head -1)"
}

printf '%-58s %10s %10s %7s\n' "row" "before" "after" "after/before"
for row in ${LUPRE_ROWS:-list1 list2 anon manage post1 post2}; do
  case $row in
    list1) what="GET /list with the cookie, 1,000 machines, HTTP/1.1" ;;
    list2) what="GET /list with the cookie, HTTP/2 over TLS (4 x 10)" ;;
    anon) what="GET /manage without a cookie (303), HTTP/1.1" ;;
    manage) what="GET /manage with the cookie, 1,000 machines, HTTP/1.1" ;;
    post1) what="POST /manage, 64 KiB body, no cookie, HTTP/1.1" ;;
    post2) what="POST /manage, 64 KiB body, no cookie, HTTP/2 (4 x 10)" ;;
  esac
  old=$(count before "$before" $row)
  new=$(count after "$build/lupre" $row)
  printf '%-58s %10s %10s %7s\n' "$what" "$old" "$new" "$(awk -v a="$old" -v b="$new" 'BEGIN { printf "%.3f", b / a }')"
done
