#!/bin/sh
# Adds with 64 concurrent clients at 1,000 and at 100,000 machines while 4 other clients read
# "/list": this build, whose every add waits for its write of the machine file, against an
# older build that writes the file only at the stop (LUPRE_BEFORE), in alternating rounds on
# the same pinned cores, the machine files on the disk of the build folder. Run by hand from
# the project root:
#   cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DLUPRE_BENCH=ON && cmake --build build -j4
#   LUPRE_BEFORE=path/to/older/lupre bench/durable_adds.sh [server-cpus=0-3] [load-cpus=4-7] [seconds=5] [rounds=3]
set -eu

server_cpus=${1:-0-3}
load_cpus=${2:-4-7}
seconds=${3:-5}
rounds=${4:-3}
top=$(pwd)
build=${LUPRE_BUILD:-$top/build}
before=${LUPRE_BEFORE:?name an older lupre that writes only at the stop}
# A real disk, where a sync waits for the device (a tmpfs would make every sync free).
. "$top/bench/nginx.sh"
begin_work "$build"
[ -x "$build/bench/durable_adds_bench" ] || { echo "build the benchmarks first (-DLUPRE_BENCH=ON)"; exit 1; }
cp "$before" "$work/lupre-before"
password=bench-durable

echo "server cpus: $server_cpus, load cpus: $load_cpus, $seconds s per run, $rounds rounds"
echo "machine files on: $(df -T "$work" | awk 'NR == 2 { print $1, $2 }')"
for machines in 1000 100000; do
  echo
  echo "#### $machines machines"
  for round in $(seq "$rounds"); do
    for name in durable before; do
      binary=$build/lupre
      [ "$name" = before ] && binary=$work/lupre-before
      rm -rf "$work/$name" && mkdir -p "$work/$name"
      write_machines "$machines" > "$work/$name/machines.json"
      (cd "$work/$name" && LUPRE_PASSWORD=$password HTTP_TLS=false HTTP_PORT=29377 \
        exec taskset -c "$server_cpus" "$binary" 2>"$work/$name.log") &
      server_pid=$!
      pids=$server_pid
      wait_for http://127.0.0.1:29377
      token=$(log_in http://127.0.0.1:29377 "$password")
      echo "== round $round, $name"
      taskset -c "$load_cpus" "$build/bench/durable_adds_bench" 29377 "$token" "$work/$name" \
        64 4 "$seconds" || echo "    (some requests failed)"
      kill "$server_pid"
      wait "$server_pid" || true
      pids=""
    done
  done
done
