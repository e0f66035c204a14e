#!/usr/bin/env python3
"""A DNS server for benchmarks, on 127.0.0.1:53 of the network namespace it
runs in: every A question is answered with 127.0.0.1, every other question
with no answer (NOERROR), each after DELAY milliseconds, as a resolver that
far away would. With /etc/netns/NAME/resolv.conf naming 127.0.0.1, `ip netns
exec NAME` gives the tool a log daemon's name to look up over the network.

    dns_stub.py DELAY_MS READY_FILE
"""
import socket
import struct
import sys
import threading
import time


def answer(query):
    # Header: id, flags, one question; the question is echoed back.
    ident, _flags, qdcount = struct.unpack("!HHH", query[:6])
    end = 12
    while query[end] != 0:
        end += query[end] + 1
    qtype = struct.unpack("!H", query[end + 1:end + 3])[0]
    question = query[12:end + 5]
    if qtype == 1:  # A
        record = b"\xc0\x0c" + struct.pack("!HHIH", 1, 1, 60, 4) + socket.inet_aton("127.0.0.1")
        return struct.pack("!HHHHHH", ident, 0x8180, qdcount, 1, 0, 0) + question + record
    return struct.pack("!HHHHHH", ident, 0x8180, qdcount, 0, 0, 0) + question


def main():
    delay = float(sys.argv[1]) / 1000
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", 53))
    with open(sys.argv[2], "w") as ready:
        ready.write("ready\n")

    def reply(query, peer):
        time.sleep(delay)
        server.sendto(answer(query), peer)

    while True:
        query, peer = server.recvfrom(512)
        threading.Thread(target=reply, args=(query, peer), daemon=True).start()


if __name__ == "__main__":
    main()
