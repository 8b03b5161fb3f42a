#!/bin/sh
# Installs what the side-by-side benchmarks need besides the build (nginx, wrk, h2load, perf,
# curl). Run by bench/side_by_side.sh and each bench/*_vs_nginx.sh; idempotent: when everything
# is there it does nothing.
set -eu

bench_packages="nginx-light wrk nghttp2-client curl linux-perf util-linux openssl python3"
bench_missing=""
for package in $bench_packages; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
    bench_missing="$bench_missing $package"
done
if [ -n "$bench_missing" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bench/setup.sh: missing Debian packages:$bench_missing (run as root to install)" >&2
    exit 1
  fi
  apt-get update -q
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q $bench_missing
fi
