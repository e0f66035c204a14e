#!/usr/bin/env python3
"""A fleet at logon, on one machine: H test hosts (network namespaces on one
bridge, each holding four 192.168.0.x addresses, so four records a run) and
one log host running the real rsyslog with the project's drop-in as shipped
(only the records file moved), with a WXWork stand-in beside it that counts
token requests and sends. R runs per host are released at the same moment
and the storm is counted: records the runs sent (their own traces),
received, lost, the log host's UDP RcvbufErrors, the runs' times, and the
alerts' requests.

Every address is inside the harness's own namespaces. Needs root, ip(8),
rsyslogd and openssl; without root it reports a skip (exit 77).

  bench/fleet.py --tool build/release/collector/asset-collector --hosts 200 --runs 5
  bench/fleet.py ... --check          # fail (exit 1) on any lost record
  bench/fleet.py ... --outage         # the log daemon's name does not resolve
  bench/fleet.py ... --outage --refuse-calls   # and every token is refused (45009)
  bench/fleet.py ... --daemon-stopped # the log host is up, nothing listens on 16824
  bench/fleet.py ... --daemon-stopped --check  # fail unless every run raises an
                                      # alert and none asks for more than one token
  bench/fleet.py ... --dropin FILE    # another drop-in, to compare
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
import support  # noqa: E402

SKIP = 77
LOG_HOST = "10.200.0.1"
HOST_ADDRESSES = ["192.168.0.%d/24" % i for i in (11, 12, 13, 14)]


def ip(*args, netns=None, check=True):
    command = ["ip"] + (["-n", netns] if netns else []) + list(args)
    return subprocess.run(command, check=check, capture_output=True, text=True)


def host_address(n):
    """One address of 10.200.0.0/16 per test host (10.200.0.1 is the log
    host's), never .0 or .255."""
    i = n + 2
    return "10.200.%d.%d" % (i // 250, i % 250 + 1)


def mac_of(netns, device):
    return json.loads(ip("-j", "link", "show", device, netns=netns).stdout)[0]["address"]


def udp_receive_errors(netns):
    out = subprocess.run(["ip", "netns", "exec", netns, "cat", "/proc/net/snmp"], capture_output=True, text=True,
                         check=True).stdout.splitlines()
    names, values = [line.split() for line in out if line.startswith("Udp:")][:2]
    return int(values[names.index("RcvbufErrors")])


class Fleet:
    def __init__(self, hosts, work):
        self.tag = uuid.uuid4().hex[:6]
        self.switch = "fleet-%s-sw" % self.tag
        self.log = "fleet-%s-log" % self.tag
        self.hosts = ["fleet-%s-h%d" % (self.tag, n) for n in range(hosts)]
        self.work = work
        self.made = []
        self.limits = {}

    def namespace(self, name):
        ip("netns", "add", name)
        self.made.append(name)
        ip("link", "set", "lo", "up", netns=name)

    def plug(self, name, address, n):
        """A veth pair: eth0 in NAME, its peer on the switch's bridge."""
        port = "p%d" % n
        ip("link", "add", port, "netns", self.switch, "type", "veth", "peer", "name", "eth0", "netns", name)
        ip("link", "set", port, "master", "br0", "up", netns=self.switch)
        ip("addr", "add", address + "/16", "dev", "eth0", netns=name)
        ip("link", "set", "eth0", "up", netns=name)

    def build(self):
        self.namespace(self.switch)
        ip("link", "add", "br0", "type", "bridge", netns=self.switch)
        ip("link", "set", "br0", "up", netns=self.switch)
        self.namespace(self.log)
        # A bridge of hundreds of hosts: the log host's neighbour table
        # holds every one of them (the default limits start dropping at 512
        # and refuse past 1,024). The limits are the kernel's, for every
        # namespace: raised for the storm, put back afterwards.
        for knob, value in (("gc_thresh1", 4096), ("gc_thresh2", 8192), ("gc_thresh3", 16384)):
            path = "/proc/sys/net/ipv4/neigh/default/" + knob
            if os.path.exists(path) and int(support.read_text(path)) < value:
                self.limits[path] = support.read_text(path).strip()
                with open(path, "w") as f:
                    f.write(str(value))
        self.plug(self.log, LOG_HOST, 0)
        log_mac = mac_of(self.log, "eth0")
        for n, name in enumerate(self.hosts):
            self.namespace(name)
            self.plug(name, host_address(n), n + 1)
            for cidr in HOST_ADDRESSES:
                ip("addr", "add", cidr, "dev", "eth0", netns=name)
            # Static entries both ways: no ARP storm before the record storm.
            ip("neigh", "replace", LOG_HOST, "lladdr", log_mac, "dev", "eth0", "nud", "permanent", netns=name)
            ip("neigh", "replace", host_address(n), "lladdr", mac_of(name, "eth0"), "dev", "eth0", "nud",
               "permanent", netns=self.log)

    def remove(self):
        for name in reversed(self.made):
            ip("netns", "del", name, check=False)
        for path, value in self.limits.items():
            with open(path, "w") as f:
                f.write(value)


def start_rsyslog(fleet, dropin, records):
    """The real rsyslog in the log host, with the drop-in as shipped but for
    the records file."""
    work = os.path.join(fleet.work, "rsyslog")
    os.makedirs(work)
    with open(dropin) as f:
        text = f.read().replace("/var/log/asset-collector.log", records)
    conf = os.path.join(work, "asset-collector.conf")
    with open(conf, "w") as f:
        f.write(text)
    main = os.path.join(work, "rsyslog.conf")
    with open(main, "w") as f:
        f.write('global(workDirectory="%s")\n' % work +
                'include(file="%s")\n' % os.path.join(SOURCE, "contrib", "rsyslog", "asset-collector-imudp.conf") +
                'include(file="%s")\n' % conf)
    rsyslogd = shutil.which("rsyslogd") or "/usr/sbin/rsyslogd"
    checked = subprocess.run([rsyslogd, "-N1", "-f", main], capture_output=True, text=True)
    if checked.returncode != 0:
        raise RuntimeError("rsyslogd -N1: " + checked.stderr)
    daemon = support.Background(["ip", "netns", "exec", fleet.log, rsyslogd, "-n", "-f", main, "-i",
                                 os.path.join(work, "pid")])
    # Ready when a probe from a host lands in the file.
    probe = '{"_Time":"probe-%s"}' % uuid.uuid4().hex

    def landed():
        subprocess.run(["ip", "netns", "exec", fleet.hosts[0], sys.executable, "-c",
                        "import socket,sys; socket.socket(socket.AF_INET, socket.SOCK_DGRAM)"
                        ".sendto(sys.argv[1].encode(), (sys.argv[2], 16824))", probe, LOG_HOST], check=True)
        time.sleep(0.1)
        return os.path.exists(records) and probe in support.read_text(records)

    if not support.wait_for(landed, timeout=20, step=0.2):
        daemon.stop()
        raise RuntimeError("rsyslogd did not start receiving")
    return daemon


def storm(fleet, tool, runs, env_extra, env_of_run=lambda n, r: {}):
    """All runs released at once: each waits on a pipe the harness holds,
    and closing it lets every one go."""
    release = os.path.join(fleet.work, "release-%s" % uuid.uuid4().hex[:6])
    os.mkfifo(release)
    holder = os.open(release, os.O_RDWR)
    out_dir = os.path.join(fleet.work, "runs-%s" % uuid.uuid4().hex[:6])
    os.makedirs(out_dir)
    procs = []
    for n, name in enumerate(fleet.hosts):
        for r in range(runs):
            stem = os.path.join(out_dir, "%d-%d" % (n, r))
            env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "LANG": "C.UTF-8", "COMPUTERNAME": "FLEET%04d" % n,
                   "COLLECTOR_TRACE": "1", **env_extra, **env_of_run(n, r)}
            script = ('read _ < "$0"; s=$(date +%s%N); "$1" -region 宁波 -name x >/dev/null 2>"$2.err"; '
                      'e=$(date +%s%N); echo $((e - s)) > "$2.ns"')
            command = ["ip", "netns", "exec", name, "env", "-i"] + ["%s=%s" % kv for kv in env.items()] + [
                "sh", "-c", script, release, tool, stem]
            procs.append(subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL))
    time.sleep(max(1.0, len(procs) / 500))  # every run waits at the barrier
    released = time.monotonic()
    os.close(holder)
    for proc in procs:
        proc.wait(600)
    took = time.monotonic() - released
    os.unlink(release)
    sent = lost = 0
    times = []
    alerts = {}  # per run: the alerts it raised
    for n in range(len(fleet.hosts)):
        for r in range(runs):
            stem = os.path.join(out_dir, "%d-%d" % (n, r))
            raised = 0
            for line in support.read_text(stem + ".err").splitlines():
                words = line.split()
                if line.endswith(" not delivered") and len(words) >= 6:
                    sent += int(words[1])
                    lost += int(words[4])
                if line == "asset-collector: alert sent":
                    raised += 1
            alerts[(n, r)] = raised
            if os.path.exists(stem + ".ns"):
                times.append(int(support.read_text(stem + ".ns")) / 1e9)
    return {"sent": sent, "not_delivered": lost, "times": times, "took": took, "alerts": alerts}


def requests_per_run(server, hosts, runs):
    """Each run's requests, from the stand-in's log of the run's own tenant."""
    counts = {}
    for n in range(hosts):
        for r in range(runs):
            path = os.path.join(server.dir, "requests-h%dr%d.jsonl" % (n, r))
            lines = support.read_text(path).splitlines() if os.path.exists(path) else []
            paths = [json.loads(line)["path"] for line in lines]
            counts[(n, r)] = (sum(1 for p in paths if "gettoken" in p), sum(1 for p in paths if "gettoken" not in p))
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--hosts", type=int, default=200)
    parser.add_argument("--runs", type=int, default=5, help="runs per host, all released at once")
    parser.add_argument("--storms", type=int, default=1)
    parser.add_argument("--dropin", default=os.path.join(SOURCE, "contrib", "rsyslog", "asset-collector.conf"))
    parser.add_argument("--outage", action="store_true", help="the log daemon's name does not resolve")
    parser.add_argument("--refuse-calls", action="store_true", help="every token request is refused with 45009")
    parser.add_argument("--daemon-stopped", action="store_true",
                        help="the log host is up but nothing listens on its UDP port 16824")
    parser.add_argument("--check", action="store_true", help="exit 1 on any lost record")
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("skipped: the fleet needs root (network namespaces)")
        return SKIP
    for program in ("ip", "openssl"):
        if shutil.which(program) is None:
            print("skipped: needs %s" % program)
            return SKIP
    if not (shutil.which("rsyslogd") or os.path.exists("/usr/sbin/rsyslogd")):
        print("skipped: needs rsyslogd (Debian package rsyslog)")
        return SKIP
    tool = os.path.abspath(args.tool)
    work = tempfile.mkdtemp(prefix="collector-fleet-")
    fleet = Fleet(args.hosts, work)
    daemons = []
    failed = False
    try:
        started = time.monotonic()
        fleet.build()
        records = os.path.join(work, "records.log")
        if args.daemon_stopped:
            open(records, "w").close()  # the host answers every datagram with ICMP port unreachable
        else:
            daemons.append(start_rsyslog(fleet, args.dropin, records))
        server = support.WxServer(work, netns=fleet.log, bind=LOG_HOST)
        daemons.append(server)
        print("fleet: %d hosts and a log host up in %.1f s" % (args.hosts, time.monotonic() - started))
        env = {"COLLECTOR_OFFDOMAIN_LOG_DAEMON": ("fleet-log.invalid:16824" if args.outage else LOG_HOST + ":16824"),
               "COLLECTOR_LOG_DAEMON": LOG_HOST + ":16824",
               "COLLECTOR_WXWORK_API_BASE": server.base("freq" if args.refuse_calls else "ok", LOG_HOST),
               "COLLECTOR_CA_FILE": server.ca_file, "COLLECTOR_WXWORK_CORPID": "fleet",
               "COLLECTOR_WXWORK_CORPSECRET": "fleet-secret"}
        mode = "freq" if args.refuse_calls else "ok"
        # Each run alerts through a tenant of its own: its requests are
        # counted apart.
        env_of_run = lambda n, r: {"COLLECTOR_WXWORK_API_BASE": server.base("%s@h%dr%d" % (mode, n, r), LOG_HOST)}
        for number in range(1, args.storms + 1):
            before_lines = len(support.read_text(records).splitlines())
            before_errors = udp_receive_errors(fleet.log)
            server.clear()
            result = storm(fleet, tool, args.runs, env, env_of_run)
            time.sleep(1)  # rsyslog writes what it holds
            received = len(support.read_text(records).splitlines()) - before_lines
            errors = udp_receive_errors(fleet.log) - before_errors
            per_run = requests_per_run(server, args.hosts, args.runs)
            tokens = sum(t for t, _ in per_run.values())
            sends = sum(s for _, s in per_run.values())
            runs = args.hosts * args.runs
            lost = result["sent"] - received
            times = sorted(result["times"])
            if not times:
                print("storm %d: no run finished; see %s" % (number, work))
                failed = True
                break
            q = statistics.quantiles(times, n=20, method="inclusive") if len(times) >= 2 else times * 19
            print("storm %d: %d runs: %d records sent, %d received, %d lost (%.1f %%), %d not delivered; "
                  "RcvbufErrors %d; run p50 %.3f s, p95 %.3f s, max %.3f s; storm %.2f s; "
                  "token requests %d (%.2f a run, %.0f a second), sends %d (%.2f a run, %.0f a second)" % (
                      number, runs, result["sent"], received, lost, 100.0 * lost / max(result["sent"], 1),
                      result["not_delivered"], errors, statistics.median(times) if times else 0, q[18],
                      times[-1] if times else 0, result["took"], tokens, tokens / runs,
                      tokens / max(result["took"], 1e-9), sends, sends / runs, sends / max(result["took"], 1e-9)))
            unalerted = sum(1 for a in result["alerts"].values() if a == 0)
            most_tokens = max((t for t, _ in per_run.values()), default=0)
            alerted = sum(result["alerts"].values())
            # Every record that did not land: those the runs saw fail, and
            # those they sent that the log host never wrote.
            all_lost = result["not_delivered"] + lost
            print("storm %d: alerts: %d raised for %d records lost (%.1f %%), %d seen as not delivered; "
                  "%d runs raised none; at most %d token request(s) in a run" % (
                      number, alerted, all_lost, 100.0 * alerted / max(all_lost, 1), result["not_delivered"],
                      unalerted, most_tokens))
            if args.check and args.daemon_stopped:
                if unalerted or most_tokens > 1 or len(times) != runs:
                    print("fleet: with the log daemon stopped, %d runs raised no alert and one asked for %d tokens"
                          % (unalerted, most_tokens))
                    failed = True
            elif args.check and (lost != 0 or len(times) != runs):
                failed = True
    finally:
        for daemon in daemons:
            daemon.stop()
        fleet.remove()
        if not failed and not os.environ.get("FLEET_KEEP"):
            shutil.rmtree(work, ignore_errors=True)
    if failed:
        print("fleet: the check failed; the runs' files are in %s" % work)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
