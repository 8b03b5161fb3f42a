#!/bin/sh
# Runs the browser test inside a private network namespace of its own, so that the wakes it
# presses broadcast only there: loopback up, and a veth pair whose end lupre0 holds
# 192.0.2.1/24 and carries the default route. A broadcast to 255.255.255.255 then loops back to
# the test's own socket on port 9, and loopback is the only other network.
#   run-in-private-network.sh LUPRE_BINARY SOURCE_DIR
# With LUPRE_WINE_TEMPLATE set, LUPRE_BINARY is lupre.exe, run under Wine: its sockets are the
# wineserver's, so a Wine prefix of its own is made from that template and its wineserver is
# started inside the namespace, checked to be there, and ended with the test.
# Exits with 77, which ctest counts as a skip, where no namespace can be made (not root).
set -eu
here=$(cd "$(dirname "$0")" && pwd)

# A copy of the prefix FROM that costs little: Wine's PE binaries, which it only ever reads,
# are hard links; every other file (the registry files among them, which Wine writes in place)
# is a copy of its own. Links stay links: the drive letters point outside the prefix, at "/".
copy_wine_prefix() {
  cp -al "$1" "$2"
  find "$2" -type f ! \( -name '*.dll' -o -name '*.exe' -o -name '*.drv' -o -name '*.sys' \
    -o -name '*.nls' -o -name '*.ocx' -o -name '*.cpl' -o -name '*.acm' -o -name '*.tlb' \) \
    -exec sh -c 'for file; do cp -p "$file" "$file.own" && mv -f "$file.own" "$file"; done' sh {} +
  rm -f "$2/wineserver"
}

# The socket the prefix's wineserver listens on, once it does: Wine names a temporary folder
# in PREFIX/wineserver, and the server's folder there after the prefix's device and inode.
wine_server_socket() {
  [ -s "$WINEPREFIX/wineserver" ] || return 1
  set -- $(stat -c '%d %i' "$WINEPREFIX")
  [ -S "${TMPDIR:-/tmp}/$(cat "$WINEPREFIX/wineserver")/server-$(printf %x "$1")-$(printf %x "$2")/socket" ]
}

# Runs the test against lupre.exe, with a wineserver of its own in this namespace.
run_under_wine() {
  wine_dir=$(mktemp -d)
  copy_wine_prefix "$LUPRE_WINE_TEMPLATE" "$wine_dir/prefix"
  export WINEPREFIX="$wine_dir/prefix" WINEDEBUG=-all LC_ALL=C.UTF-8 LUPRE_BINARY_RUNNER=wine
  wineserver -f -p &
  LUPRE_WINESERVER_PID=$!
  export LUPRE_WINESERVER_PID
  status=0
  tries=0
  until wine_server_socket; do
    tries=$((tries + 1))
    if [ "$tries" -gt 400 ] || ! kill -0 "$LUPRE_WINESERVER_PID" 2>/dev/null; then
      echo "the wineserver did not start" >&2
      status=1
      break
    fi
    sleep 0.05
  done
  if [ "$status" = 0 ] && [ "$(readlink "/proc/$LUPRE_WINESERVER_PID/ns/net")" != "$(readlink /proc/self/ns/net)" ]; then
    echo "the wineserver runs in another network namespace: nothing may be sent" >&2
    status=1
  fi
  if [ "$status" = 0 ]; then
    node --test-reporter=tap "$here/manage_page.test.mjs" "$@" || status=$?
  fi
  wineserver -k || true
  wait "$LUPRE_WINESERVER_PID" || true
  folder=$(cat "$WINEPREFIX/wineserver" 2>/dev/null || true)
  case "$folder" in
    wine-*/*|'') ;;
    wine-*) rm -rf "${TMPDIR:-/tmp}/$folder" ;;
  esac
  rm -rf "$wine_dir"
  exit "$status"
}

if [ "${1:-}" = --inside ]; then
  shift
  # Only ever in a namespace of our own: there, loopback is the one link there is so far.
  if [ "$(ip -o link show | grep -vc ': lo:')" != 0 ]; then
    echo "refusing to set up the test network outside a fresh network namespace" >&2
    exit 1
  fi
  ip link set lo up
  ip link add lupre0 type veth peer name lupre1
  ip address add 192.0.2.1/24 dev lupre0
  ip link set lupre0 up
  ip link set lupre1 up
  ip route add default dev lupre0
  if [ -n "${LUPRE_WINE_TEMPLATE:-}" ]; then
    run_under_wine "$@"
  fi
  exec node --test-reporter=tap "$here/manage_page.test.mjs" "$@"
fi

binary=${1:?usage: run-in-private-network.sh LUPRE_BINARY SOURCE_DIR}
source_dir=${2:?usage: run-in-private-network.sh LUPRE_BINARY SOURCE_DIR}

if ! unshare -n true 2>/dev/null; then
  echo "SKIPPED: the browser test needs a private network namespace (unshare -n), and so root" >&2
  exit 77
fi
if [ ! -d "$here/node_modules/playwright-core" ]; then
  echo "the browser test's npm packages are missing: run scripts/install-browser-deps" >&2
  exit 1
fi
exec unshare -n -- sh "$0" --inside "$binary" "$source_dir"
