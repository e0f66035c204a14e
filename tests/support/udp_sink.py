#!/usr/bin/env python3
"""Receives UDP datagrams on 127.0.0.1 and appends each, base64-encoded, as one
line to OUTFILE. Writes the bound port to PORTFILE once it listens.

    udp_sink.py PORTFILE OUTFILE [PORT]
"""
import base64
import os
import socket
import sys


def main():
    port_file, out_file = sys.argv[1], sys.argv[2]
    port = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
    sock.bind(("127.0.0.1", port))
    with open(port_file + ".tmp", "w") as f:
        f.write(str(sock.getsockname()[1]))
    os.rename(port_file + ".tmp", port_file)
    with open(out_file, "ab", buffering=0) as out:
        while True:
            data = sock.recv(65536)
            out.write(base64.b64encode(data) + b"\n")


if __name__ == "__main__":
    main()
