#!/usr/bin/env python3
"""How long after its last datagram a run must still look for the log
host's refusal: a log host whose daemon is stopped, at a given round trip.

A test host (a network namespace, 192.168.0.15/24, as scripts/testhost.sh
makes it) reaches its "log host" 10.77.0.2 through a TUN device that this
script holds: every datagram to 10.77.0.2 is answered, after the chosen
delay, with the ICMP port unreachable a host without a daemon on the port
sends. The tool runs its one-address job against it with the refusal wait
given, and the run is counted as alerted (its trace says the record was not
delivered) or not, with its wall time. Nothing leaves the namespace.

Needs root. Usage: bench/refusal_wait.py --tool PATH [--runs N]
    [--delays 0.1,25,50,100,200] [--waits 0,100,250]
"""
import argparse
import fcntl
import os
import select
import shutil
import struct
import subprocess
import sys
import threading
import time
import uuid

SKIP = 77
TUNSETIFF = 0x400454CA
IFF_TUN, IFF_NO_PI = 0x0001, 0x1000
LOG_HOST = bytes([10, 77, 0, 2])


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def port_unreachable(packet):
    """The ICMP answer of a host with nothing on the datagram's port."""
    ihl = (packet[0] & 0x0F) * 4
    quoted = packet[:ihl + 8]
    icmp = struct.pack("!BBHI", 3, 3, 0, 0) + quoted
    icmp = icmp[:2] + struct.pack("!H", checksum(icmp)) + icmp[4:]
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(icmp), 0, 0, 64, 1, 0, LOG_HOST, packet[12:16])
    header = header[:10] + struct.pack("!H", checksum(header)) + header[12:]
    return header + icmp


def serve(tun, delay, stop):
    """Answers each UDP datagram to the log host after `delay` seconds."""
    due = []
    while not stop.is_set():
        timeout = max(0.0, min(d for d, _ in due) - time.monotonic()) if due else 0.05
        readable, _, _ = select.select([tun], [], [], timeout)
        if readable:
            packet = os.read(tun, 65535)
            if len(packet) >= 28 and packet[0] >> 4 == 4 and packet[9] == 17 and packet[16:20] == LOG_HOST:
                due.append((time.monotonic() + delay, port_unreachable(packet)))
        now = time.monotonic()
        for item in [d for d in due if d[0] <= now]:
            os.write(tun, item[1])
            due.remove(item)


def inside(args):
    """Runs in the namespace: the TUN device, then the runs."""
    tun = os.open("/dev/net/tun", os.O_RDWR)
    fcntl.ioctl(tun, TUNSETIFF, struct.pack("16sH", b"slow0", IFF_TUN | IFF_NO_PI))
    subprocess.run(["ip", "addr", "add", "10.77.0.1/24", "dev", "slow0"], check=True)
    subprocess.run(["ip", "link", "set", "slow0", "up"], check=True)
    print("delay ms  wait ms  alerted  run p50 ms  run max ms")
    for delay in [float(d) for d in args.delays.split(",")]:
        stop = threading.Event()
        server = threading.Thread(target=serve, args=(tun, delay / 1000.0, stop), daemon=True)
        server.start()
        for wait in [int(w) for w in args.waits.split(",")]:
            alerted, times = 0, []
            for _ in range(args.runs):
                env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8", "COMPUTERNAME": "BENCH-PC",
                       "COLLECTOR_LOG_DAEMON": "127.0.0.1:9", "COLLECTOR_OFFDOMAIN_LOG_DAEMON": "10.77.0.2:16824",
                       # Nothing answers there: the alert fails at once and
                       # costs the run nothing measurable.
                       "COLLECTOR_WXWORK_API_BASE": "https://127.0.0.1:1", "COLLECTOR_TRACE": "1",
                       "COLLECTOR_REFUSAL_WAIT": str(wait)}
                started = time.monotonic()
                proc = subprocess.run([args.tool, "-region", "宁波", "-name", "bench"], env=env,
                                      capture_output=True, timeout=60)
                times.append((time.monotonic() - started) * 1000)
                if b"record not delivered" in proc.stderr:
                    alerted += 1
            times.sort()
            print("%8.1f  %7d  %3d/%-3d  %10.1f  %10.1f" % (delay, wait, alerted, args.runs,
                                                             times[len(times) // 2], times[-1]))
        stop.set()
        server.join()
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--delays", default="0.1,25,50,100,200")
    parser.add_argument("--waits", default="0,100,250")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    args.tool = os.path.abspath(args.tool)
    if args.inside:
        return inside(args)
    if os.geteuid() != 0 or shutil.which("ip") is None:
        print("skipped: needs root and ip(8) for its network namespace")
        return SKIP
    ns = "collector-slow-" + uuid.uuid4().hex[:6]
    here = os.path.dirname(os.path.abspath(__file__))
    made = subprocess.run(["sh", "-c", '. "$0"/../scripts/testhost.sh && make_test_host "$1"', here, ns])
    if made.returncode != 0:
        return 1
    try:
        return subprocess.run(["ip", "netns", "exec", ns, sys.executable, os.path.abspath(__file__), "--inside"] +
                              sys.argv[1:]).returncode
    finally:
        subprocess.run(["ip", "netns", "del", ns])


if __name__ == "__main__":
    sys.exit(main())
