#!/usr/bin/env python3
"""A log receiver for benchmarks: binds a UDP port on 127.0.0.1, writes it to
PORTFILE, and every 50 ms takes every datagram waiting and writes how many it
has received so far to COUNTFILE. Waking once per interval rather than once
per datagram keeps the receiver's own CPU time out of the sender's timings
on a small machine, where a real log daemon would be on another host.

    udp_count.py PORTFILE COUNTFILE
"""
import os
import socket
import sys
import time


def publish(path, text):
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.rename(path + ".tmp", path)


def main():
    port_file, count_file = sys.argv[1], sys.argv[2]
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
    sock.bind(("127.0.0.1", 0))
    sock.setblocking(False)
    count = 0
    publish(count_file, "0")
    publish(port_file, str(sock.getsockname()[1]))
    while True:
        time.sleep(0.05)
        got = 0
        while True:
            try:
                sock.recv(65536)
            except BlockingIOError:
                break
            got += 1
        if got:
            count += got
            publish(count_file, str(count))


if __name__ == "__main__":
    main()
