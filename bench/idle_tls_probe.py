#!/usr/bin/env python3
"""Idle TLS connections against a server: how much its process grows for each.

idle_tls_probe.py PORT PID CONNECTIONS PROTOCOL
PROTOCOL is the ALPN name, "http/1.1" or "h2"; over h2 each connection sends the preface and an
empty SETTINGS frame, as a browser's connection does before its first request. The connections
come from 127.0.6.x, 200 an address, and are held 2 s before the resident size is read."""
import socket
import ssl
import sys
import time


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS for " + str(pid))


def main():
    port, pid, count, protocol = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    context.set_alpn_protocols([protocol])
    time.sleep(0.5)
    before = resident_kib(pid)
    held = []
    for i in range(count):
        plain = socket.create_connection(("127.0.0.1", port),
                                         source_address=("127.0.6.%d" % (1 + i // 200), 0))
        tls = context.wrap_socket(plain, server_hostname="localhost")
        if protocol == "h2":
            tls.sendall(b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n" + bytes([0, 0, 0, 4, 0, 0, 0, 0, 0]))
        held.append(tls)
    time.sleep(2)
    after = resident_kib(pid)
    print(f"{protocol:9} {count} idle connections: {before} -> {after} KiB, "
          f"{(after - before) * 1024 // count} bytes each")


main()
