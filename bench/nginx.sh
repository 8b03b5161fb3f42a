# Sourced by the benchmarks that compare with nginx.
#
# cleanup ends the processes in $pids (the benchmark's own) and removes $work; the benchmarks
# trap it on exit.
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  for pid in $pids; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}

# begin_work [DIR] makes the benchmark's scratch folder $work (below DIR, else the system's
# temporary folder) and an empty $pids, and has cleanup run when the benchmark ends.
begin_work() {
  work=$(mktemp -d ${1:+"$1/bench.XXXXXX"})
  pids=""
  trap cleanup EXIT INT TERM
}

# wait_for URL waits (10 s at most) until the server at URL answers "/login".
wait_for() {
  for _ in $(seq 200); do
    curl -sk -o /dev/null "$1/login" && return 0
    sleep 0.05
  done
  echo "no answer from $1"; exit 1
}

# log_in URL PASSWORD prints the session token of a fresh login of "root".
log_in() {
  curl -sk -D - -o /dev/null --data "username=root&password=$2" "$1/login" |
    sed -n 's/^[Ss]et-[Cc]ookie: session=\([0-9a-f]*\);.*/\1/p'
}

# start_nginx WORK CPUS PLAIN TLS SERVER
# writes a configuration below WORK/nginx (as many workers as CPUS holds, access log off,
# sendfile, keep-alive without limit; a server on 127.0.0.1:PLAIN and, with TLS and HTTP/2
# from WORK/server-cert.pem and WORK/server-key.pem, on :TLS, whose further directives are
# SERVER), starts nginx pinned to CPUS in the foreground of a background job, and sets
# nginx_pid.
start_nginx() {
  local work=$1 cpus=$2 plain=$3 tls=$4 server=$5
  mkdir -p "$work/nginx/logs"
  chmod 755 "$work"  # nginx's workers run as an unprivileged user
  cat > "$work/nginx/nginx.conf" <<CONF
worker_processes $(taskset -c "$cpus" nproc);
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$plain;
    listen 127.0.0.1:$tls ssl http2;
    ssl_certificate $work/server-cert.pem;
    ssl_certificate_key $work/server-key.pem;
    $server
  }
}
CONF
  taskset -c "$cpus" nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
  nginx_pid=$!
}

# A machine file of $1 machines, names in byte order as the service writes them.
write_machines() {
  awk -v n="$1" 'BEGIN {
    printf "{"
    for (i = 1; i <= n; i++) {
      printf "%s\"machine-%06d\":\"02:%02x:%02x:%02x:10:20\"", (i > 1 ? "," : ""), i,
        int(i / 65536) % 256, int(i / 256) % 256, i % 256
    }
    print "}"
  }'
}
