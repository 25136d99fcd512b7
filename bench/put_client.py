"""A PUT of a file by a client that sends as fast as the kernel can, for scenario 11 beside
curl -T (which reads and sends 64 KiB at a time, with polls between): one HTTP/1.1 request
with a Content-Length whose body goes with socket.sendfile, straight from the page cache.

    put_client.py URL FILE [HEADER ...]

Each HEADER is one "Name: value" line added to the request. Prints, as the benchmark's curl
runs write them out, the reply's status, its body's size, the time to the reply's first
byte and to its last, from the start of the connection.
"""
from __future__ import annotations

import os
import socket
import sys
import time
import urllib.parse


def _reply(sock: socket.socket) -> tuple[int, int, float]:
    """Reads the reply whole; returns its status, its body's size and when its first byte came."""
    data = bytearray()
    first = 0.0
    while b"\r\n\r\n" not in data:
        piece = sock.recv(65536)
        if not piece:
            raise SystemExit("put_client: the server closed the connection without a reply")
        first = first or time.perf_counter()
        data += piece
    head, _, body = bytes(data).partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value.strip())
    got = len(body)
    while got < length:
        piece = sock.recv(65536)
        if not piece:
            raise SystemExit("put_client: the reply's body was cut short")
        got += len(piece)
    return status, length, first


def main() -> None:
    url, path, headers = sys.argv[1], sys.argv[2], sys.argv[3:]
    parts = urllib.parse.urlsplit(url)
    target = parts.path + (f"?{parts.query}" if parts.query else "")
    size = os.path.getsize(path)
    head = (f"PUT {target} HTTP/1.1\r\nHost: {parts.netloc}\r\nContent-Length: {size}\r\n"
            + "".join(f"{h}\r\n" for h in headers) + "\r\n").encode("latin-1")
    with open(path, "rb") as f:
        start = time.perf_counter()
        with socket.create_connection((parts.hostname, parts.port)) as sock:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            sock.sendall(head)
            sock.sendfile(f)
            status, length, first = _reply(sock)
        total = time.perf_counter() - start
    print(f"{status} {length} {first - start:.6f} {total:.6f}")


if __name__ == "__main__":
    main()
