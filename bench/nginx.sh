# Sourced by the benchmarks that compare with nginx: start_nginx WORK CPUS PLAIN TLS SERVER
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
