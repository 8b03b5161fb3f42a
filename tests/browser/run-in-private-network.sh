#!/bin/sh
# Runs the browser test inside a private network namespace of its own, so that the wakes it
# presses broadcast only there: loopback up, and a veth pair whose end lupre0 holds
# 192.0.2.1/24 and carries the default route. A broadcast to 255.255.255.255 then loops back to
# the test's own socket on port 9, and loopback is the only other network.
#   run-in-private-network.sh LUPRE_BINARY SOURCE_DIR
# Exits with 77, which ctest counts as a skip, where no namespace can be made (not root).
set -eu
here=$(cd "$(dirname "$0")" && pwd)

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
