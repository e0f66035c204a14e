"""Shared pieces of the end-to-end tests: running the built tool with a clean
environment, UDP receivers, the HTTPS stand-in, test network namespaces and a
private rsyslog daemon. Every endpoint the tool is given is on loopback or
inside a namespace the test made itself."""
import argparse
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.join(os.path.dirname(HERE), "support")
SOURCE = os.path.dirname(os.path.dirname(HERE))
TOOL = None
SKIP = 77

def banner():
    return ("欢迎使用 Tavrin资产信息自动同步工具\n"
            "该工具将为Tavrin所有主机资产自动同步到CMDB,个人macbook仅仅记录IP和mac地址。\n"
            "程序开源，项目地址: " + os.environ.get("COLLECTOR_EXPECTED_PROJECT_ADDRESS", "") + "\n"
            + "-" * 58 + "\n").encode()


BANNER = banner()

# What the suites expect of the build: ctest sets these; a suite run by
# hand takes them from the CMakeCache.txt of the tool's build.
EXPECTED = {
    "COLLECTOR_EXPECTED_PROJECT_ADDRESS": "COLLECTOR_PROJECT_ADDRESS",
    "COLLECTOR_EXPECTED_VERSION": "CMAKE_PROJECT_VERSION",
    "COLLECTOR_EXPECTED_DOMAIN_SERVER": "COLLECTOR_DOMAIN_SERVERS",
}


def expect_from_build(tool):
    """Fills the suites' expectations from the tool's build where the
    environment does not give them; False (and a line naming what is
    missing) when neither does."""
    global BANNER
    build = os.path.dirname(os.path.dirname(tool))
    cache = {}
    path = os.path.join(build, "CMakeCache.txt")
    if os.path.exists(path):
        for line in read_text(path).splitlines():
            name, _, value = line.partition("=")
            cache[name.split(":")[0]] = value
    missing = []
    for variable, entry in EXPECTED.items():
        if variable in os.environ:
            continue
        if entry in cache:
            value = cache[entry].split(";")[0] if entry == "COLLECTOR_DOMAIN_SERVERS" else cache[entry]
            os.environ[variable] = value
        else:
            missing.append(variable)
    os.environ.setdefault("COLLECTOR_SOURCE_DIR", SOURCE)
    BANNER = banner()
    if missing:
        print("e2e: set %s (ctest sets them; a suite run by hand takes them from the build's CMakeCache.txt, "
              "which %s lacks)" % (", ".join(missing), path), file=sys.stderr)
        return False
    return True

# Endpoints nobody listens on, so that a run that is not given a receiver
# still sends nothing off this machine.
DEAD_UDP = "127.0.0.1:9"
DEAD_API = "https://127.0.0.1:1"


def tool_env(extra=None, path_front=None):
    env = {
        "PATH": (path_front + ":" if path_front else "") + "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
        "LANG": "C.UTF-8",
        "COLLECTOR_LOG_DAEMON": DEAD_UDP,
        "COLLECTOR_OFFDOMAIN_LOG_DAEMON": DEAD_UDP,
        "COLLECTOR_WXWORK_API_BASE": DEAD_API,
        "COLLECTOR_HTTP_CONNECT_TIMEOUT": "2",
        "COLLECTOR_HTTP_TIMEOUT": "2",
    }
    env.update(extra or {})
    return {k: v for k, v in env.items() if v is not None}


def tool_command(args, env, netns=None, argv0=None, rss_file=None):
    """The command line that runs the tool, inside NETNS with exactly ENV when
    given; under /usr/bin/time, writing the peak RSS in KiB to RSS_FILE."""
    command = [argv0 or TOOL] + list(args)
    if rss_file:
        command = ["/usr/bin/time", "-f", "%M", "-o", rss_file] + command
    if netns:
        command = ["ip", "netns", "exec", netns, "env", "-i"] + [f"{k}={v}" for k, v in env.items()] + command
    return command


def run_tool(args, env=None, netns=None, cwd=None, argv0=None, timeout=60, rss_file=None, stdout=subprocess.PIPE):
    command = tool_command(args, env, netns, argv0, rss_file)
    started = time.monotonic()
    proc = subprocess.run(command, env=None if netns else env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout,
                          stderr=subprocess.PIPE, timeout=timeout)
    proc.elapsed = time.monotonic() - started
    return proc


class UdpReceiver:
    """A UDP socket on 127.0.0.1 in this process's namespace."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        self.sock.bind(("127.0.0.1", 0))
        self.endpoint = "127.0.0.1:%d" % self.sock.getsockname()[1]

    def drain(self, quiet=0.3):
        out = []
        self.sock.settimeout(quiet)
        while True:
            try:
                out.append(self.sock.recv(65536))
            except socket.timeout:
                return out

    def close(self):
        self.sock.close()


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def wait_for(predicate, timeout=15.0, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return False


class Background:
    def __init__(self, command):
        self.proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def running(pid):
    """Whether PID still runs: it exists and is not a zombie that only waits
    for init to reap it."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return False


def prefix(netns):
    return ["ip", "netns", "exec", netns] if netns else []


class UdpSink:
    """A UDP receiver on 127.0.0.1 inside a namespace (or here)."""

    def __init__(self, workdir, netns=None, port=0):
        self.port_file = os.path.join(workdir, "sink-%s.port" % uuid.uuid4().hex[:6])
        self.out_file = self.port_file[:-5] + ".out"
        open(self.out_file, "wb").close()
        self.bg = Background(prefix(netns) + [sys.executable, os.path.join(SUPPORT, "udp_sink.py"),
                                              self.port_file, self.out_file, str(port)])
        if not wait_for(lambda: os.path.exists(self.port_file)):
            raise RuntimeError("the UDP sink did not start")
        self.endpoint = "127.0.0.1:" + read_text(self.port_file)

    def datagrams(self, settle=0.3):
        time.sleep(settle)
        with open(self.out_file, "rb") as f:
            return [base64.b64decode(line) for line in f.read().splitlines()]

    def records(self, settle=0.3):
        return [json.loads(d) for d in self.datagrams(settle)]

    def stop(self):
        self.bg.stop()


class WxServer:
    """The WXWork stand-in of tests/support/wx_server.py."""

    def __init__(self, workdir, netns=None, bind="127.0.0.1"):
        self.dir = os.path.join(workdir, "wx-" + uuid.uuid4().hex[:6])
        os.mkdir(self.dir)
        self.bg = Background(prefix(netns) + [sys.executable, os.path.join(SUPPORT, "wx_server.py"), self.dir, bind])
        if not wait_for(lambda: os.path.exists(os.path.join(self.dir, "port")), timeout=30):
            raise RuntimeError("the HTTPS test server did not start")
        self.port = int(read_text(os.path.join(self.dir, "port")))
        self.ca_file = os.path.join(self.dir, "ca.pem")

    def base(self, mode, host="127.0.0.1"):
        return "https://%s:%d/%s" % (host, self.port, mode)

    def requests(self):
        path = os.path.join(self.dir, "requests.jsonl")
        entries = [json.loads(line) for line in read_text(path).splitlines()]
        for e in entries:
            e["body"] = base64.b64decode(e["body_b64"])
        return entries

    def proxy_url(self, userinfo=""):
        return "http://%s127.0.0.1:%s" % (userinfo, read_text(os.path.join(self.dir, "proxy_port")))

    def proxy_log(self):
        return read_text(os.path.join(self.dir, "proxy.log")).splitlines()

    def plain_base(self):
        return "http://127.0.0.1:%s" % read_text(os.path.join(self.dir, "plain_port"))

    def plain_requests(self):
        return read_text(os.path.join(self.dir, "plain.log")).splitlines()

    def clear(self):
        open(os.path.join(self.dir, "requests.jsonl"), "w").close()

    def stop(self):
        self.bg.stop()


def write_double(directory, name, body):
    """An executable shell script NAME in DIRECTORY/bin; returns that folder."""
    bin_dir = os.path.join(directory, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    path = os.path.join(bin_dir, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)
    return bin_dir


def netns_available():
    if os.geteuid() != 0:
        return "needs root to make a network namespace"
    if shutil.which("ip") is None:
        return "needs ip (iproute2)"
    name = "collector-probe-" + uuid.uuid4().hex[:6]
    if subprocess.run(["ip", "netns", "add", name], capture_output=True).returncode != 0:
        return "ip netns add is not permitted here"
    subprocess.run(["ip", "netns", "del", name], capture_output=True)
    return None


class TestHost:
    """A network namespace with loopback up and veth pairs holding the given
    IPv4 addresses; both ends of each pair stay inside the namespace."""

    def __init__(self, addresses):
        self.name = "collector-" + uuid.uuid4().hex[:8]
        self.ip("netns", "add", self.name, netns=False)
        try:
            self.ip("link", "set", "lo", "up")
            self.macs = {}
            for i, cidr in enumerate(addresses):
                dev = "veth%d" % i
                self.ip("link", "add", dev, "type", "veth", "peer", "name", dev + "p")
                self.ip("addr", "add", cidr, "dev", dev)
                self.ip("link", "set", dev, "up")
                self.ip("link", "set", dev + "p", "up")
                info = json.loads(subprocess.run(["ip", "-n", self.name, "-j", "link", "show", dev],
                                                 check=True, capture_output=True).stdout)
                self.macs[cidr.split("/")[0]] = info[0]["address"]
        except Exception:
            self.remove()
            raise

    def ip(self, *args, netns=True):
        command = ["ip"] + (["-n", self.name] if netns else []) + list(args)
        subprocess.run(command, check=True, capture_output=True)

    def remove(self):
        subprocess.run(["ip", "netns", "del", self.name], capture_output=True)


class TestHostCase(unittest.TestCase):
    """A suite run on one TestHost holding ADDRESSES; skipped without root
    or ip netns. Each test gets its own directory."""
    ADDRESSES = ["192.168.0.15/24"]

    @classmethod
    def setUpClass(cls):
        why = netns_available()
        if why:
            raise unittest.SkipTest(why)
        cls.host = TestHost(cls.ADDRESSES)

    @classmethod
    def tearDownClass(cls):
        cls.host.remove()

    def setUp(self):
        self.dir = workdir(self)


RSYSLOG_CONF = """\
global(workDirectory="{work}" maxMessageSize="64k"
       parser.escapeControlCharactersOnReceive="off" net.enableDNS="off")
module(load="imudp")
template(name="raw" type="string" string="%rawmsg%\\n")
input(type="imudp" address="127.0.0.1" port="{port}")
action(type="omfile" file="{out}" template="raw")
"""


class Rsyslog:
    """A private rsyslog instance receiving on 127.0.0.1:port."""

    def __init__(self, workdir, port, netns=None):
        self.work = os.path.join(workdir, "rsyslog")
        os.makedirs(self.work, exist_ok=True)
        self.out = os.path.join(self.work, "records.log")
        self.conf = os.path.join(self.work, "rsyslog.conf")
        self.pid = os.path.join(self.work, "rsyslog.pid")
        self.endpoint = "127.0.0.1:%d" % port
        with open(self.conf, "w") as f:
            f.write(RSYSLOG_CONF.format(work=self.work, port=port, out=self.out))
        self.bg = Background(prefix(netns) + [shutil.which("rsyslogd") or "/usr/sbin/rsyslogd",
                                              "-n", "-f", self.conf, "-i", self.pid])
        probe = "collector-probe-" + uuid.uuid4().hex
        sender = prefix(netns) + [sys.executable, "-c",
                                  "import socket,sys; socket.socket(socket.AF_INET, socket.SOCK_DGRAM)"
                                  ".sendto(sys.argv[1].encode(), ('127.0.0.1', %d))" % port, probe]

        def ready():
            subprocess.run(sender, check=True)
            time.sleep(0.05)
            return os.path.exists(self.out) and probe in read_text(self.out)

        if not wait_for(ready, timeout=15, step=0.1):
            self.stop()
            raise RuntimeError("rsyslogd did not start listening")
        with open(self.out, "rb") as f:
            self.skip = len(f.read())

    def lines(self, settle=0.5):
        time.sleep(settle)
        with open(self.out, "rb") as f:
            return f.read()[self.skip:].splitlines()

    def stop(self):
        self.bg.stop()


def run_tests(rest):
    """Runs the tests of __main__ that `rest` names (unittest's own
    arguments), or with --shard K/N only every Nth of them from the Kth on,
    so that a long suite runs as several ctest tests side by side."""
    shard = None
    if "--shard" in rest:
        at = rest.index("--shard")
        shard = tuple(int(x) for x in rest[at + 1].split("/"))
        rest = rest[:at] + rest[at + 2:]
    if shard is None:
        return unittest.main(module="__main__", argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result

    def flat(suite):
        for item in suite:
            if isinstance(item, unittest.TestSuite):
                yield from flat(item)
            else:
                yield item

    k, n = shard
    tests = list(flat(unittest.TestLoader().loadTestsFromModule(sys.modules["__main__"])))
    chosen = unittest.TestSuite(t for i, t in enumerate(tests) if i % n == k - 1)
    return unittest.TextTestRunner(verbosity=2, resultclass=TimedResult).run(chosen)


class TimedResult(unittest.TextTestResult):
    """Each test's time after its verdict, to see which shard is long."""

    def startTest(self, test):
        self._started = time.monotonic()
        super().startTest(test)

    def stopTest(self, test):
        super().stopTest(test)
        self.stream.writeln("    (%.1f s)" % (time.monotonic() - self._started))


def main():
    global TOOL
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    args, rest = parser.parse_known_args()
    TOOL = os.path.abspath(args.tool)
    if not expect_from_build(TOOL):
        sys.exit(2)
    result = run_tests(rest)
    if not result.wasSuccessful():
        sys.exit(1)
    # A class skipped in setUpClass runs no test at all: that is a skip too.
    if result.skipped and len(result.skipped) >= result.testsRun:
        sys.exit(SKIP)
    sys.exit(0)


def workdir(test):
    """A fresh directory for one test, kept when the test fails."""
    path = tempfile.mkdtemp(prefix="collector-e2e-")
    test.addCleanup(lambda: None if _failed(test) else shutil.rmtree(path, ignore_errors=True))
    return path


def _failed(test):
    outcome = getattr(test, "_outcome", None)
    if outcome is None:
        return False
    result = getattr(outcome, "result", None)
    errors = getattr(outcome, "errors", None) or []
    if any(exc for _, exc in errors):
        return True
    if result is not None:
        return any(t is test for t, _ in result.failures + result.errors)
    return False
