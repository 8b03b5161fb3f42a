#!/usr/bin/env python3
"""Unfinished request bodies against a running lupre: its resident size while they are held.

unfinished_bodies.py PORT PID [CONNECTIONS [KIB]]
Each connection (from 127.0.4.x, 100 an address, within a client's share) sends a POST /login
over plain HTTP that declares 10,000,000 bytes and sends KIB KiB of them (default 300
connections of 896 KiB), then holds. Prints the resident size and its peak (VmHWM) at start,
2 s and 10 s into the hold, and 5 s and 15 s after the connections were closed."""
import socket
import sys
import time


def resident_mib(pid):
    sizes = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            name, _, value = line.partition(":")
            if name in ("VmRSS", "VmHWM"):
                sizes[name] = int(value.split()[0]) // 1024
    return f"{sizes['VmRSS']} MiB (peak {sizes['VmHWM']} MiB)"


def main():
    port, pid = int(sys.argv[1]), int(sys.argv[2])
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    kib = int(sys.argv[4]) if len(sys.argv) > 4 else 896
    print("start:", resident_mib(pid))
    head = (b"POST /login HTTP/1.1\r\nHost: lupre\r\n"
            b"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 10000000\r\n\r\n")
    body = b"password=" + b"p" * (kib * 1024 - 9)
    connections = []
    for i in range(count):
        connection = socket.socket()
        connection.bind((f"127.0.4.{1 + i // 100}", 0))
        connection.connect(("127.0.0.1", port))
        connections.append(connection)
    for connection in connections:
        connection.settimeout(5)
        try:
            connection.sendall(head + body)
        except OSError:
            pass  # refused (413) and closed by the service, or its buffers full
    time.sleep(2)
    print("held 2 s:", resident_mib(pid))
    time.sleep(8)
    print("held 10 s:", resident_mib(pid))
    for connection in connections:
        connection.close()
    time.sleep(5)
    print("closed 5 s:", resident_mib(pid))
    time.sleep(10)
    print("closed 15 s:", resident_mib(pid))


if __name__ == "__main__":
    main()
