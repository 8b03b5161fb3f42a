#!/bin/sh
# Every row of the performance table, lupre against Debian's nginx serving the very same answer
# bytes from files, on the same pinned cores in one run: rounds that alternate the two servers,
# medians, and the ratio lupre / nginx; beside each rate the server's CPU time per request, which
# this machine's neighbours disturb far less. Then start-up and resident memory
# (machine_file_bench).
# Run from the project root:
#   cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DLUPRE_BENCH=ON && cmake --build build -j6
#   bench/side_by_side.sh [server-cpus=0-6] [load-cpus=7-14] [seconds=5] [rounds=3]
# ROWS="list2 handshake" measures only those rows (list1 list2 anon manage handshake resumed
# resumed12) and skips
# start-up and memory; LUPRE_BEFORE=path/to/an/older/lupre adds it as a third server in the
# same alternating rounds (plain HTTP for the HTTP/1.1 rows, HTTPS for the others).
set -eu

server_cpus=${1:-0-6}
load_cpus=${2:-7-14}
seconds=${3:-5}
rounds=${4:-3}
top=$(pwd)
build=${LUPRE_BUILD:-$top/build}
. "$top/bench/nginx.sh"
begin_work

"$top/bench/setup.sh"
for program in lupre bench/handshake_bench bench/machine_file_bench; do
  [ -x "$build/$program" ] || { echo "build $program first (-DLUPRE_BENCH=ON) into $build, or set LUPRE_BUILD"; exit 1; }
done

mkdir -p "$work/www" "$work/plain" "$work/tls"
# RSA-2048, the usual certificate: its signature is the server's main cost in a full handshake.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
  -keyout "$work/server-key.pem" -out "$work/server-cert.pem" 2>/dev/null
password=bench-side-by-side

# nginx 1.22 speaks only up to TLS 1.2 unless told: the same versions as lupre, so that both
# make TLS 1.3 handshakes. Its session tickets are left as they come (on, keys made at its start
# and shared by its workers, two TLS 1.3 tickets a handshake against lupre's one).
start_nginx "$work" "$server_cpus" 19080 19443 "root $work/www;
    ssl_protocols TLSv1.2 TLSv1.3;
    location = /list { default_type application/json; }
    location = /login { default_type \"text/html; charset=utf-8\"; }
    location = /manage {
      default_type \"text/html; charset=utf-8\";
      if (\$http_cookie !~ \"session=\") { return 303 /login; }
    }"
pids=$nginx_pid

write_machines 1000 > "$work/plain/machines.json"

(cd "$work/plain" && LUPRE_PASSWORD=$password HTTP_TLS=false HTTP_PORT=29080 \
  exec taskset -c "$server_cpus" "$build/lupre" 2>"$work/plain.log") &
plain_pid=$!
# start_tls NAME PORT BINARY starts BINARY over HTTPS in $work/NAME, pinned to the server CPUs.
start_tls() {
  mkdir -p "$work/$1" && cp -n "$work/plain/machines.json" "$work/$1/"
  (cd "$work/$1" && LUPRE_PASSWORD=$password HTTP_PORT=$2 \
    HTTP_TLS_CERTIFICATE="$work/server-cert.pem" HTTP_TLS_PRIVATEKEY="$work/server-key.pem" \
    exec taskset -c "$server_cpus" "$3" 2>"$work/$1.log") &
}
start_tls tls 29443 "$build/lupre"
tls_pid=$!
pids="$nginx_pid $plain_pid $tls_pid"
servers="nginx lupre"
if [ -n "${LUPRE_BEFORE:-}" ]; then
  start_tls before 39443 "$LUPRE_BEFORE"
  before_pid=$!
  mkdir -p "$work/before-plain" && cp "$work/plain/machines.json" "$work/before-plain/"
  (cd "$work/before-plain" && LUPRE_PASSWORD=$password HTTP_TLS=false HTTP_PORT=39080 \
    exec taskset -c "$server_cpus" "$LUPRE_BEFORE" 2>"$work/before-plain.log") &
  before_plain_pid=$!
  pids="$pids $before_pid $before_plain_pid"
  servers="nginx before lupre"
fi

wait_for http://127.0.0.1:29080
wait_for https://127.0.0.1:29443
plain_token=$(log_in http://127.0.0.1:29080 "$password")
tls_token=$(log_in https://127.0.0.1:29443 "$password")
if [ -n "${LUPRE_BEFORE:-}" ]; then
  wait_for https://127.0.0.1:39443
  before_token=$(log_in https://127.0.0.1:39443 "$password")
  wait_for http://127.0.0.1:39080
  before_plain_token=$(log_in http://127.0.0.1:39080 "$password")
fi
curl -s -o "$work/www/list" -H "Cookie: session=$plain_token" http://127.0.0.1:29080/list
curl -s -o "$work/www/manage" -H "Cookie: session=$plain_token" http://127.0.0.1:29080/manage
curl -s -o "$work/www/login" http://127.0.0.1:29080/login
echo "server cpus $server_cpus, load cpus $load_cpus, $seconds s a run, $rounds rounds"
echo "/list $(wc -c < "$work/www/list") bytes, /manage $(wc -c < "$work/www/manage") bytes," \
  "/login $(wc -c < "$work/www/login") bytes"
# After a login and three answers; the idle row (before any request) is machine_file_bench's.
echo "resident after a login and three answers: lupre plain" \
  "$(awk '/VmRSS/ { print $2 }' /proc/$plain_pid/status) kB, threads $(ls /proc/$plain_pid/task | wc -l)"

# Each measurement prints one number: requests (or handshakes) per second.
wrk_rate() {  # URL [header]
  taskset -c "$load_cpus" wrk -t4 -c64 -d"${seconds}s" ${2:+-H "$2"} "$1" |
    awk '/Requests\/sec/ { rate = $2 } END { print rate }'
}
h2_rate() {  # URL header
  taskset -c "$load_cpus" h2load -t4 -c64 -m10 -D "$seconds" -H "$2" "$1" |
    awk '/^finished in/ { gsub(",", "", $4); print $4 }'
}
handshake_rate() {  # PORT [version mode]
  taskset -c "$load_cpus" "$build/bench/handshake_bench" "$1" 64 "$seconds" "${2:-any}" \
    "${3:-full}" | sed -n 's/^handshakes: \([0-9]*\)\/s.*/\1/p'
}
measure() {  # row server
  case "$1:$2" in
    list1:nginx) wrk_rate http://127.0.0.1:19080/list "Cookie: session=$plain_token" ;;
    list1:lupre) wrk_rate http://127.0.0.1:29080/list "Cookie: session=$plain_token" ;;
    list1:before) wrk_rate http://127.0.0.1:39080/list "Cookie: session=$before_plain_token" ;;
    list2:nginx) h2_rate https://127.0.0.1:19443/list "cookie: session=$tls_token" ;;
    list2:lupre) h2_rate https://127.0.0.1:29443/list "cookie: session=$tls_token" ;;
    list2:before) h2_rate https://127.0.0.1:39443/list "cookie: session=$before_token" ;;
    anon:nginx) wrk_rate http://127.0.0.1:19080/manage ;;
    anon:lupre) wrk_rate http://127.0.0.1:29080/manage ;;
    anon:before) wrk_rate http://127.0.0.1:39080/manage ;;
    manage:nginx) wrk_rate http://127.0.0.1:19080/manage "Cookie: session=$plain_token" ;;
    manage:lupre) wrk_rate http://127.0.0.1:29080/manage "Cookie: session=$plain_token" ;;
    manage:before) wrk_rate http://127.0.0.1:39080/manage "Cookie: session=$before_plain_token" ;;
    handshake:nginx) handshake_rate 19443 ;;
    handshake:lupre) handshake_rate 29443 ;;
    handshake:before) handshake_rate 39443 ;;
    resumed:nginx) handshake_rate 19443 any resume ;;
    resumed:lupre) handshake_rate 29443 any resume ;;
    resumed:before) handshake_rate 39443 any resume ;;
    resumed12:nginx) handshake_rate 19443 1.2 resume ;;
    resumed12:lupre) handshake_rate 29443 1.2 resume ;;
    resumed12:before) handshake_rate 39443 1.2 resume ;;
  esac
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The processes of a server, for its CPU time: nginx's master and workers, or lupre's one.
server_pids() {  # row server
  case "$2" in
    nginx) echo "$nginx_pid $(pgrep -P "$nginx_pid" | tr '\n' ' ')" ;;
    before) case $1 in list1 | anon | manage) echo "$before_plain_pid" ;; *) echo "$before_pid" ;; esac ;;
    lupre) case $1 in list1 | anon | manage) echo "$plain_pid" ;; *) echo "$tls_pid" ;; esac ;;
  esac
}
# User and system time of the processes, all their threads, in clock ticks. This machine's
# neighbours take CPU time from it at random ("steal"); a process's own time leaves that out,
# so the CPU time per request compares the two servers where rates alone do not.
cpu_ticks() {
  for pid in "$@"; do cut -d' ' -f14,15 "/proc/$pid/stat"; done | awk '{ t += $1 + $2 } END { print t }'
}
hz=$(getconf CLK_TCK)
# One round of a row on a server: "rate cpu-microseconds-per-request".
round() {  # row server
  watched=$(server_pids "$1" "$2")
  before=$(cpu_ticks $watched)
  rate=$(measure "$1" "$2")
  after=$(cpu_ticks $watched)
  echo "$rate $before $after" | awk -v hz="$hz" -v s="$seconds" \
    '{ print $1, ($1 > 0 ? ($3 - $2) / hz * 1e6 / ($1 * s) : 0) }'
}
column() { cut -d' ' -f"$1" "$2" | median; }  # the median of a column of a server's rounds
ratio() { echo "$1 $2" | awk '{ print ($2 > 0 ? $1 / $2 : 0) }'; }

# Each round's figures go to standard error with the load average, so that a reader can tell
# a round that met a busy machine. Rates are requests (or handshakes) per second; "cpu" is the
# server's CPU time per request in microseconds; a ratio above 1 is lupre ahead: its rate over
# nginx's, nginx's CPU time per request over lupre's.
if [ -n "${LUPRE_BEFORE:-}" ]; then
  printf '%-58s %9s %9s %9s %6s %6s | %7s %7s %7s %6s %6s\n' "row (median of $rounds)" nginx before \
    lupre before after "cpu n" "cpu b" "cpu l" before after
else
  printf '%-58s %9s %9s %6s | %7s %7s %6s\n' "row (median of $rounds)" nginx lupre ratio \
    "cpu n" "cpu l" ratio
fi
for row in ${ROWS:-list1 list2 anon manage handshake resumed resumed12}; do
  for server in $servers; do : > "$work/$server.$row"; done
  for _ in $(seq "$rounds"); do
    for server in $servers; do round "$row" "$server" >> "$work/$server.$row"; done
    echo "  $row round: $(for server in $servers; do printf '%s %s  ' "$server" \
      "$(tail -n1 "$work/$server.$row")"; done)load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  done
  n=$(column 1 "$work/nginx.$row")
  l=$(column 1 "$work/lupre.$row")
  cn=$(column 2 "$work/nginx.$row")
  cl=$(column 2 "$work/lupre.$row")
  case $row in
    list1) label="GET /list with the cookie, 1,000 machines, HTTP/1.1" ;;
    list2) label="GET /list with the cookie, HTTP/2 over TLS (64 x 10)" ;;
    anon) label="GET /manage without a cookie (303), HTTP/1.1" ;;
    manage) label="GET /manage with the cookie, 1,000 machines, HTTP/1.1" ;;
    handshake) label="full TLS handshakes (RSA-2048), 64 clients, GET /login" ;;
    resumed) label="resumed TLS 1.3 handshakes (ticket), 64 clients, GET /login" ;;
    resumed12) label="resumed TLS 1.2 handshakes (ticket), 64 clients, GET /login" ;;
  esac
  if [ -n "${LUPRE_BEFORE:-}" ]; then
    b=$(column 1 "$work/before.$row")
    cb=$(column 2 "$work/before.$row")
    printf '%-58s %9.0f %9.0f %9.0f %6.2f %6.2f | %7.1f %7.1f %7.1f %6.2f %6.2f\n' "$label" \
      "$n" "$b" "$l" "$(ratio "$b" "$n")" "$(ratio "$l" "$n")" "$cn" "$cb" "$cl" \
      "$(ratio "$cn" "$cb")" "$(ratio "$cn" "$cl")"
  else
    printf '%-58s %9.0f %9.0f %6.2f | %7.1f %7.1f %6.2f\n' "$label" "$n" "$l" \
      "$(ratio "$l" "$n")" "$cn" "$cl" "$(ratio "$cn" "$cl")"
  fi
done

kill "$plain_pid" "$tls_pid"
wait "$plain_pid" "$tls_pid" || true
pids="$nginx_pid ${before_pid:-} ${before_plain_pid:-}"
[ -z "${ROWS:-}" ] || exit 0

echo
echo "start-up and resident memory (unpinned, machine_file_bench, medians of $rounds):"
"$build/bench/machine_file_bench" "$build/lupre" "$rounds" | grep -E 'service'
