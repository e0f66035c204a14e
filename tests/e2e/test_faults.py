#!/usr/bin/env python3
"""The fault table: each row is a run of the built tool on a test host
(a network namespace holding 192.168.0.15/24, with no route off it) with one
fault injected. Every row checks the exit status, that the run ends within a
bound, and that every record that could be delivered was delivered."""
import base64
import concurrent.futures
import json
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import support  # noqa: E402

ARP_LINE = "arp 192.168.0.15 | awk '{print $4}'"
JOB = ["-region", "宁波", "-name", "x"]
BOUND = 20  # seconds; the exchange limit in these runs is 2 s
# The trace's first line when the WXWork credentials are not set.
EMPTY_CREDENTIALS = ("asset-collector: setting COLLECTOR_WXWORK_CORPID and COLLECTOR_WXWORK_CORPSECRET are empty: "
                     "alerts ask for a token with an empty value")
# The same when only the corp ID is missing.
EMPTY_CORPID = ("asset-collector: setting COLLECTOR_WXWORK_CORPID is empty: "
                "alerts ask for a token with an empty value")


class Faults(support.TestHostCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.mac = cls.host.macs["192.168.0.15"]

    def setUp(self):
        super().setUp()
        self.sink = support.UdpSink(self.dir, netns=self.host.name)
        self.addCleanup(self.sink.stop)

    def server(self, bind="127.0.0.1"):
        server = support.WxServer(self.dir, netns=self.host.name, bind=bind)
        self.addCleanup(server.stop)
        return server

    def job_env(self, extra=None, path_front=None):
        return support.tool_env({"COMPUTERNAME": "NBPC0042",
                                 "COLLECTOR_OFFDOMAIN_LOG_DAEMON": self.sink.endpoint, **(extra or {})},
                                path_front=path_front)

    def run_job(self, extra=None, args=JOB, path_front=None, rss=False, stdout=subprocess.PIPE):
        rss_file = os.path.join(self.dir, "rss-%d" % len(os.listdir(self.dir))) if rss else None
        proc = support.run_tool(args, env=self.job_env(extra, path_front), netns=self.host.name, timeout=120,
                                rss_file=rss_file, stdout=stdout)
        self.assertLess(proc.elapsed, BOUND)
        if rss:
            with open(rss_file) as f:
                proc.peak_rss_kib = int(f.read().split()[-1])
        return proc

    def new_records(self, before):
        return [(r["Level"], r["MsgType"], r["Message"]) for r in self.sink.records()[before:]]

    def double(self, name, body):
        return support.write_double(self.dir, name, body)

    def host_file(self, name, text):
        """/etc/NAME as the test host sees it (ip netns exec binds
        /etc/netns/HOST/NAME over it), removed afterwards."""
        folder = "/etc/netns/" + self.host.name
        os.makedirs(folder, exist_ok=True)
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", folder]))
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)

    def expect_job_output(self, proc, mac):
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, support.BANNER + ("192.168.0.15\n[%s]\n" % mac).encode())

    def test_log_endpoint_that_cannot_be_used_raises_one_alert_per_record(self):
        server = self.server()
        for endpoint, error in (("collector-no-such-host.invalid:16824", "lookup collector-no-such-host.invalid"),
                                ("127.0.0.1:99999", "invalid port")):
            with self.subTest(endpoint):
                server.clear()
                proc = self.run_job({"COLLECTOR_OFFDOMAIN_LOG_DAEMON": endpoint,
                                     "COLLECTOR_WXWORK_API_BASE": server.base("nonjson"),
                                     "COLLECTOR_CA_FILE": server.ca_file})
                self.expect_job_output(proc, self.mac)
                # One record, one alert; the alert's own record (a reply that is
                # not JSON) is undeliverable too and raises nothing more.
                requests = server.requests()
                self.assertEqual(len(requests), 1)
                self.assertTrue(requests[0]["path"].startswith("/nonjson/cgi-bin/gettoken?"))

    def test_a_log_daemon_that_is_not_listening_is_alerted(self):
        # Nothing listens on the port: the host answers each datagram with
        # ICMP port unreachable, even for a run whose only record it is.
        server = self.server()
        closed = 9  # nothing listens there in the test host
        proc = self.run_job({"COLLECTOR_OFFDOMAIN_LOG_DAEMON": "127.0.0.1:%d" % closed,
                             "COLLECTOR_WXWORK_API_BASE": server.base("ok"), "COLLECTOR_CA_FILE": server.ca_file,
                             "COLLECTOR_TRACE": "1"})
        self.expect_job_output(proc, self.mac)
        requests = server.requests()
        self.assertEqual([r["method"] for r in requests], ["GET", "POST"])
        self.assertIn("Connection refused", json.loads(base64.b64decode(requests[1]["body_b64"]))["text"]["content"])
        self.assertIn("asset-collector: record not delivered (CMD, execcmd_base): write udp 127.0.0.1:%d: "
                      "Connection refused" % closed, proc.stderr.decode())
        self.assertIn("asset-collector: 0 records sent, 1 not delivered", proc.stderr.decode())
        # Against a daemon that listens, nothing is alerted.
        server.clear()
        proc = self.run_job({"COLLECTOR_WXWORK_API_BASE": server.base("ok"), "COLLECTOR_CA_FILE": server.ca_file})
        self.expect_job_output(proc, self.mac)
        self.assertEqual(server.requests(), [])
        self.assertEqual(len(self.sink.records()), 1)

    def test_alert_server_faults_end_the_run_normally(self):
        server = self.server()
        rows = [
            ("connection refused", "https://127.0.0.1:1/ok", None),
            ("never answers", server.base("hang"), 1),
            ("not JSON", server.base("nonjson"), 1),
            ("non-zero errcode", server.base("senderr"), 2),
            ("redirect loop", server.base("redirectloop"), 11),
            ("5 MB body", server.base("big"), 1),
        ]
        for what, base, requests in rows:
            with self.subTest(what):
                server.clear()
                proc = self.run_job({"COLLECTOR_OFFDOMAIN_LOG_DAEMON": "127.0.0.1:99999",
                                     "COLLECTOR_WXWORK_API_BASE": base, "COLLECTOR_CA_FILE": server.ca_file})
                self.expect_job_output(proc, self.mac)
                if requests is not None:
                    self.assertEqual(len(server.requests()), requests)

    def test_child_program_faults(self):
        rows = [
            # what, the double (name, script) or None, PATH only the doubles, mac, records after the CMD one
            ("awk missing", None, True, "", [("error", "CombinedOutput", "exit status 127")]),
            ("awk exits 1", ("awk", "echo oops\nexit 1\n"), False, "", [("error", "CombinedOutput", "exit status 1")]),
            ("invalid UTF-8", ("awk", "printf '\\377\\376 \\300 x\\n'\n"), False, self.mac, []),
            ("1 MB of output", ("awk", "head -c 1048576 /dev/zero | tr '\\0' y\n"), False, self.mac, []),
        ]
        for what, double, only_doubles, mac, more in rows:
            with self.subTest(what):
                bin_dir = self.double(*double) if double else self.double("arp", "exit 0\n")
                extra = {"PATH": bin_dir} if only_doubles else {}
                before = len(self.sink.records(settle=0))
                proc = self.run_job(extra, path_front=None if only_doubles else bin_dir)
                self.expect_job_output(proc, mac)
                records = self.sink.records()[before:]
                self.assertEqual([(r["Level"], r["MsgType"], r["Message"]) for r in records],
                                 [("info", "CMD", ARP_LINE)] + more)
                os.remove(os.path.join(bin_dir, double[0] if double else "arp"))

    def test_hostile_options(self):
        rows = [
            ("invalid UTF-8 name", [b"-region\xff", "-name", "x"], 2, b""),
            ("invalid UTF-8 values", ["-region", "宁波", "-name", b"\xc3\x28"], 0,
             ("192.168.0.15\n[%s]\n" % self.mac).encode()),
            ("10,000 arguments", JOB + ["-dept=d"] * 10000, 0, ("192.168.0.15\n[%s]\n" % self.mac).encode()),
            # Linux refuses one argument of 128 KiB or more (MAX_ARG_STRLEN).
            ("a 127 KiB value", ["-region", "宁波", "-name", "x" * (127 << 10)], 0,
             ("192.168.0.15\n[%s]\n" % self.mac).encode()),
        ]
        for what, args, status, out in rows:
            with self.subTest(what):
                proc = self.run_job(args=args)
                self.assertEqual(proc.returncode, status)
                self.assertEqual(proc.stdout, support.BANNER + out)

    def test_proxies(self):
        # The server listens on the test host's own 192.168.0.15, which is
        # not loopback, so the proxy rules apply to it.
        server = self.server(bind="192.168.0.15")
        base = server.base("ok", host="192.168.0.15")
        common = {"COLLECTOR_OFFDOMAIN_LOG_DAEMON": "127.0.0.1:99999", "COLLECTOR_WXWORK_API_BASE": base,
                  "COLLECTOR_CA_FILE": server.ca_file, "HTTPS_PROXY": "http://127.0.0.1:1"}
        proc = self.run_job(common)
        self.expect_job_output(proc, self.mac)
        self.assertEqual(server.requests(), [])  # the dead proxy failed quietly
        proc = self.run_job({**common, "NO_PROXY": "192.168.0.0/24"})
        self.expect_job_output(proc, self.mac)
        self.assertEqual([r["method"] for r in server.requests()], ["GET", "POST"])


    # Runs end, and end soon; nothing is held longer than the settings say.

    def test_children_are_bounded_in_time(self):
        rows = [
            # what, arp double, extra settings, mac, records after the CMD one
            ("never exits", "sleep 300\n", {"COLLECTOR_CHILD_TIMEOUT": "1"}, "",
             [("error", "CombinedOutput", "timed out after 1 s")]),
            # The pipeline ends at once, but a helper keeps the output pipe
            # open for longer than the run may take.
            ("a helper holds the pipe", "(sleep 30 >/dev/null &)\necho 'no entry'\n", {}, self.mac, []),
        ]
        for what, body, extra, mac, more in rows:
            with self.subTest(what):
                bin_dir = self.double("arp", body)
                before = len(self.sink.records(settle=0))
                proc = self.run_job(extra, path_front=bin_dir)
                self.expect_job_output(proc, mac)
                self.assertEqual(self.new_records(before), [("info", "CMD", ARP_LINE)] + more)

    def test_a_child_printing_a_gibibyte_is_held_in_little_memory(self):
        bin_dir = self.double("awk", "head -c 1073741824 /dev/zero\n")
        before = len(self.sink.records(settle=0))
        proc = self.run_job(path_front=bin_dir, rss=True)
        self.expect_job_output(proc, self.mac)
        self.assertLess(proc.peak_rss_kib, 16 * 1024)
        self.assertEqual(self.new_records(before), [("info", "CMD", ARP_LINE)])

    def test_children_never_see_the_secrets(self):
        seen = os.path.join(self.dir, "child.env")
        bin_dir = self.double("arp", "env > %s\n" % seen)
        proc = self.run_job({"COLLECTOR_WXWORK_CORPSECRET": "secret-marker-9", "COLLECTOR_WXWORK_CORPID": "id-marker-9",
                             "COLLECTOR_KEPT": "kept-value"}, path_front=bin_dir)
        self.expect_job_output(proc, self.mac)
        text = support.read_text(seen)
        self.assertNotIn("marker-9", text)
        self.assertIn("COLLECTOR_KEPT=kept-value\n", text)

    def test_alerts_keep_to_their_limit(self):
        server = self.server()
        undeliverable = {"COLLECTOR_OFFDOMAIN_LOG_DAEMON": "127.0.0.1:99999", "COLLECTOR_CA_FILE": server.ca_file}
        # Without arp and awk the job writes two records, both undeliverable.
        rows = [
            # what, mode, requests the server sees
            ("ten slow redirects fit in one limit", "slowredirect", 2),
            ("a silent server is tried once per run", "hang", 1),
            # One token for the run, then one send per lost record.
            ("a refusal does not stop later alerts", "senderr", 3),
        ]
        for what, mode, requests in rows:
            with self.subTest(what):
                server.clear()
                proc = self.run_job({**undeliverable, "COLLECTOR_WXWORK_API_BASE": server.base(mode),
                                     "PATH": self.double("true", "exit 0\n")})
                self.assertEqual(proc.returncode, 0)
                self.assertLess(proc.elapsed, 10)
                self.assertLessEqual(len(server.requests()), requests)
                if mode != "slowredirect":
                    self.assertEqual(len(server.requests()), requests)

    def test_nothing_goes_out_over_plain_http(self):
        server = self.server()
        rows = [
            ("an https server redirects to http", server.base("tohttp"), 1),
            ("the API base is http", server.plain_base() + "/ok", 0),
        ]
        for what, base, requests in rows:
            with self.subTest(what):
                server.clear()
                proc = self.run_job({"COLLECTOR_OFFDOMAIN_LOG_DAEMON": "127.0.0.1:99999",
                                     "COLLECTOR_WXWORK_API_BASE": base, "COLLECTOR_CA_FILE": server.ca_file,
                                     "COLLECTOR_WXWORK_CORPSECRET": "plain-secret"})
                self.expect_job_output(proc, self.mac)
                self.assertEqual(server.plain_requests(), [])
                self.assertEqual(len(server.requests()), requests)

    def test_the_log_daemon_is_looked_up_once_per_run(self):
        # A resolver that never answers, inside the test host only.
        self.host_file("resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n")
        dns = support.UdpSink(self.dir, netns=self.host.name, port=53)
        self.addCleanup(dns.stop)
        # Two records (no arp, no awk), each undeliverable.
        proc = self.run_job({"COLLECTOR_OFFDOMAIN_LOG_DAEMON": "logd.collector.test:16824",
                             "PATH": self.double("true", "exit 0\n")})
        self.assertEqual(proc.returncode, 0)
        queries = dns.datagrams()
        # One lookup: an A and an AAAA query at most, not two per record.
        self.assertGreaterEqual(len(queries), 1)
        self.assertLessEqual(len(queries), 2)
        self.assertTrue(all(b"collector" in q for q in queries))

    def test_a_log_daemon_lookup_that_outlasts_the_run_ends_with_it(self):
        # The resolver would wait 5 s twice; the run's limit is 2 s. The
        # lookup starts once the options are read and is given up at the limit.
        self.host_file("resolv.conf", "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n")
        dns = support.UdpSink(self.dir, netns=self.host.name, port=53)
        self.addCleanup(dns.stop)
        proc = self.run_job({"COLLECTOR_OFFDOMAIN_LOG_DAEMON": "logd.collector.test:16824", "COLLECTOR_RUN_TIMEOUT": "2",
                             "COLLECTOR_TRACE": "1", "PATH": self.double("true", "exit 0\n")})
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertLess(proc.elapsed, 2 + 1.5)
        self.assertIn(b"dial udp logd.collector.test:16824: lookup logd.collector.test: no answer within the run's limit",
                      proc.stderr)
        self.assertTrue(dns.datagrams())

    def test_a_dual_stack_name_whose_daemon_listens_on_ipv4_only(self):
        # As Debian's stock /etc/hosts names localhost: ::1 as well.
        self.host_file("hosts", "::1 logd.collector.test\n127.0.0.1 logd.collector.test\n")
        port = self.sink.endpoint.rsplit(":", 1)[1]
        before = len(self.sink.records(settle=0))
        proc = self.run_job({"COLLECTOR_OFFDOMAIN_LOG_DAEMON": "logd.collector.test:" + port})
        self.expect_job_output(proc, self.mac)
        self.assertEqual(self.new_records(before), [("info", "CMD", ARP_LINE)])

    def test_standard_output_gone_is_not_fatal(self):
        for what in ("| head -c1", "/dev/full"):
            with self.subTest(what):
                before = len(self.sink.records(settle=0))
                if what == "/dev/full":
                    with open("/dev/full", "wb") as full:
                        proc = self.run_job(stdout=full)
                    status = proc.returncode
                else:
                    command = support.tool_command(JOB, self.job_env(), netns=self.host.name)
                    script = " ".join("'%s'" % a.replace("'", "'\\''") for a in command)
                    done = subprocess.run(["bash", "-c", script + " | head -c1 >/dev/null; exit ${PIPESTATUS[0]}"],
                                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
                    status = done.returncode
                self.assertEqual(status, 0)
                self.assertEqual(self.new_records(before), [("info", "CMD", ARP_LINE)])

    def test_no_proxy_entries_without_a_host_are_skipped(self):
        server = self.server(bind="192.168.0.15")
        proc = self.run_job({"COLLECTOR_OFFDOMAIN_LOG_DAEMON": "127.0.0.1:99999",
                             "COLLECTOR_WXWORK_API_BASE": server.base("ok", host="192.168.0.15"),
                             "COLLECTOR_CA_FILE": server.ca_file, "HTTPS_PROXY": "http://127.0.0.1:1",
                             "NO_PROXY": ":,:443,[,[]:443,192.168.0.15"})
        self.expect_job_output(proc, self.mac)
        self.assertEqual([r["method"] for r in server.requests()], ["GET", "POST"])

    def test_replies_are_bounded_in_memory(self):
        server = self.server()
        for mode in ("huge", "chunked"):
            with self.subTest(mode):
                server.clear()
                proc = self.run_job({"COLLECTOR_OFFDOMAIN_LOG_DAEMON": "127.0.0.1:99999",
                                     "COLLECTOR_WXWORK_API_BASE": server.base(mode),
                                     "COLLECTOR_CA_FILE": server.ca_file}, rss=True)
                self.expect_job_output(proc, self.mac)
                self.assertEqual(len(server.requests()), 1)
                self.assertLess(proc.peak_rss_kib, 48 * 1024)

    def test_the_trace_tells_each_lost_record_and_each_alert_outcome(self):
        server = self.server()
        # Each lost record is named by its type and writer.
        lost = "asset-collector: record not delivered (CMD, execcmd_base): address 127.0.0.1:99999: invalid port"
        lost_output = lost.replace("(CMD, execcmd_base)", "(CombinedOutput, Execcmd_output)")
        start = "asset-collector: records to 127.0.0.1:99999 (off the domain)"
        # The corp ID is not set: the trace says so first.
        rows = [
            # what, mode, extra settings, stderr lines
            ("sent", "ok", {}, [EMPTY_CORPID, start, lost, "asset-collector: alert sent",
                                "asset-collector: 0 records sent, 1 not delivered"]),
            ("refused", "senderr", {},
             [EMPTY_CORPID, start, lost, "asset-collector: alert refused: errcode 81013: user & party & tag all invalid",
              "asset-collector: 0 records sent, 1 not delivered"]),
            # Two records (no arp, no awk): the first alert fails, the second is skipped.
            ("failed, then skipped", "hang", {"PATH": self.double("true", "exit 0\n")},
             [EMPTY_CORPID, start, lost, "asset-collector: alert failed: GET https://127.0.0.1:%d/hang/cgi-bin/gettoken: "
                           "Operation timed out after 2000 milliseconds with 0 bytes received" % server.port,
              # An error record says why in the trace too.
              "asset-collector: error record (CombinedOutput, Execcmd_output): exit status 127",
              lost_output, "asset-collector: alert skipped: an earlier alert failed",
              "asset-collector: 0 records sent, 2 not delivered"]),
        ]
        for what, mode, extra, lines in rows:
            with self.subTest(what):
                settings = {"COLLECTOR_OFFDOMAIN_LOG_DAEMON": "127.0.0.1:99999",
                            "COLLECTOR_WXWORK_API_BASE": server.base(mode), "COLLECTOR_CA_FILE": server.ca_file,
                            "COLLECTOR_WXWORK_CORPSECRET": "trace-secret", **extra}
                proc = self.run_job({**settings, "COLLECTOR_TRACE": "1"})
                self.assertEqual(proc.returncode, 0)
                got = proc.stderr.decode().splitlines()
                if mode == "hang":
                    self.assertTrue(got[3].startswith(lines[3].split(": Operation")[0]), got)
                    got[3] = lines[3]
                self.assertEqual(got, lines)
                self.assertNotIn(b"trace-secret", proc.stderr)
                self.assertNotIn(b"TOKEN-f00dfeed", proc.stderr)
                self.assertEqual(self.run_job(settings).stderr, b"")


    # The second round: whatever starts the tool, whatever it starts and
    # whatever answers, the run keeps to its bounds and leaves nothing.

    def command(self, extra=None, path_front=None, wrapper=()):
        command = support.tool_command(JOB, self.job_env(extra, path_front), netns=self.host.name)
        at = command.index(support.TOOL)
        return command[:at] + list(wrapper) + command[at:]

    def test_a_caller_that_ignores_sigchld(self):
        def ignore():
            signal.signal(signal.SIGCHLD, signal.SIG_IGN)
        started = time.monotonic()
        proc = subprocess.run(self.command(), preexec_fn=ignore, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=120)
        self.assertLess(time.monotonic() - started, BOUND)
        self.expect_job_output(proc, self.mac)

    def test_a_run_ended_by_a_signal_takes_its_pipeline_with_it(self):
        for signo in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal.Signals(signo).name):
                pids = os.path.join(self.dir, "pids-%d" % signo)
                bin_dir = self.double("arp", "sleep 300 &\necho $! $$ $PPID >> %s\nexec sleep 300\n" % pids)
                self.double("awk", "echo $$ >> %s\nexec cat\n" % pids)
                tool = subprocess.Popen(self.command(path_front=bin_dir), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                self.assertTrue(support.wait_for(
                    lambda: os.path.exists(pids) and len(support.read_text(pids).split()) == 4))
                pipeline = [int(p) for p in support.read_text(pids).split()]
                tool.send_signal(signo)
                self.assertEqual(tool.wait(10), -signo)
                time.sleep(2)
                self.assertEqual([p for p in pipeline if support.running(p)], [])

    def test_the_memory_limit_at_which_the_run_used_to_abort(self):
        # Just above the floor at which the shared C++ run-time can start at
        # all (below it the loader or the run-time itself refuses, before
        # the tool runs), where the job runs out of memory on its way.
        bin_dir = self.double("awk", "head -c 1048576 /dev/zero | tr '\\0' y\n")
        for kib in (6656, 7168, 7680, 8192):
            with self.subTest(kib=kib):
                before = len(self.sink.records(settle=0))
                proc = subprocess.run(self.command(path_front=bin_dir, wrapper=("prlimit", "--as=%d" % (kib << 10))),
                                      stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
                # Where the memory runs out differs from run to run: in the
                # runner (an empty entry), while printing the list (no list,
                # a record saying so), or nowhere. The run never aborts.
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(proc.stderr, b"")
                found = support.BANNER + b"192.168.0.15\n"
                self.assertIn(proc.stdout, [found, found + b"[]\n", found + ("[%s]\n" % self.mac).encode()])
                records = self.new_records(before)
                self.assertEqual(records[0], ("info", "CMD", ARP_LINE))
                for record in records[1:]:
                    self.assertIn(record, [("error", "CombinedOutput", "cannot run /bin/sh: out of memory"),
                                           ("error", "collectorMain", "hardware addresses: out of memory")])
                if proc.stdout == found:
                    self.assertIn(("error", "collectorMain", "hardware addresses: out of memory"), records)
                if proc.stdout == found + b"[]\n":
                    self.assertIn(("error", "CombinedOutput", "cannot run /bin/sh: out of memory"), records)

    def test_an_api_host_whose_resolver_never_answers(self):
        self.host_file("resolv.conf", "nameserver 127.0.0.1\n")  # the resolver's own wait: 5 s, twice
        dns = support.UdpSink(self.dir, netns=self.host.name, port=53)
        self.addCleanup(dns.stop)
        proc = self.run_job({"COLLECTOR_OFFDOMAIN_LOG_DAEMON": "127.0.0.1:99999", "COLLECTOR_HTTP_TIMEOUT": "3",
                             "COLLECTOR_WXWORK_API_BASE": "https://api.collector.test:8443/ok", "COLLECTOR_TRACE": "1"})
        self.expect_job_output(proc, self.mac)
        self.assertLess(proc.elapsed, 3 + 3)
        self.assertTrue(any(b"collector" in q for q in dns.datagrams()))
        self.assertIn(b"alert failed", proc.stderr)

    def test_a_ca_file_that_would_block(self):
        fifo = os.path.join(self.dir, "ca.fifo")
        os.mkfifo(fifo)
        server = self.server()
        proc = self.run_job({"COLLECTOR_OFFDOMAIN_LOG_DAEMON": "127.0.0.1:99999", "COLLECTOR_CA_FILE": fifo,
                             "COLLECTOR_WXWORK_API_BASE": server.base("ok"), "COLLECTOR_TRACE": "1"})
        self.expect_job_output(proc, self.mac)
        self.assertIn(("alert failed: GET https://127.0.0.1:%d/ok/cgi-bin/gettoken: CA file %s: not a regular file"
                       % (server.port, fifo)).encode(), proc.stderr)
        self.assertEqual(server.requests(), [])

    def test_no_program_is_taken_from_the_current_folder(self):
        planted = os.path.join(self.dir, "here")
        support.write_double(planted, "arp", "echo '? (192.168.0.15) at de:ad:be:ef:00:01 [ether] on veth0'\n")
        for path in ("/usr/bin:/bin:", ":/usr/bin:/bin", "/usr/bin:.:/bin"):
            with self.subTest(path=path):
                proc = support.run_tool(JOB, env=self.job_env({"PATH": path}), netns=self.host.name,
                                        cwd=os.path.join(planted, "bin"), timeout=120)
                self.expect_job_output(proc, self.mac)

    def test_the_trace_names_where_records_go_when_nothing_fails(self):
        # On Linux the off-domain endpoint is used whatever COLLECTOR_LOG_DAEMON says.
        proc = self.run_job({"COLLECTOR_LOG_DAEMON": "127.0.0.1:7", "COLLECTOR_TRACE": "1"})
        self.expect_job_output(proc, self.mac)
        self.assertEqual(proc.stderr.decode().splitlines(), [
            EMPTY_CREDENTIALS,
            "asset-collector: records to %s (off the domain)" % self.sink.endpoint,
            "asset-collector: 1 record sent, 0 not delivered"])
        self.assertEqual(self.run_job({"COLLECTOR_LOG_DAEMON": "127.0.0.1:7"}).stderr, b"")

    def test_a_libcurl_that_cannot_be_loaded_is_traced_with_the_loaders_reason(self):
        # A broken libcurl.so.4 found first: the loader's own words, for
        # this system's library name.
        broken = os.path.join(self.dir, "lib")
        os.makedirs(broken)
        open(os.path.join(broken, "libcurl.so.4"), "w").close()
        proc = self.run_job({"COLLECTOR_OFFDOMAIN_LOG_DAEMON": "127.0.0.1:99999", "COLLECTOR_TRACE": "1",
                             "LD_LIBRARY_PATH": broken})
        self.expect_job_output(proc, self.mac)
        lines = proc.stderr.decode().splitlines()
        self.assertIn("asset-collector: alert failed: GET %s/cgi-bin/gettoken: the HTTP client could not be loaded: "
                      "%s/libcurl.so.4: file too short" % (support.DEAD_API, broken), lines)
        self.assertNotIn("dylib", proc.stderr.decode())

    def test_control_characters_from_a_server_reach_the_trace_escaped(self):
        server = self.server()
        proc = self.run_job({"COLLECTOR_OFFDOMAIN_LOG_DAEMON": "127.0.0.1:99999", "COLLECTOR_TRACE": "1",
                             "COLLECTOR_WXWORK_API_BASE": server.base("ctrlerr"), "COLLECTOR_CA_FILE": server.ca_file})
        self.expect_job_output(proc, self.mac)
        self.assertIn(b"alert refused: errcode 81013: \\x1b]0;owned\\x07\\x1b[2J\\x00\\x0d!\n", proc.stderr)
        for raw in (b"\x1b", b"\x07", b"\x00", b"\r"):
            self.assertNotIn(raw, proc.stderr)

    def test_a_gateway_error_page_means_the_service_was_not_reached(self):
        server = self.server()
        # Two records (no arp, no awk), both undeliverable.
        proc = self.run_job({"COLLECTOR_OFFDOMAIN_LOG_DAEMON": "127.0.0.1:99999", "COLLECTOR_TRACE": "1",
                             "COLLECTOR_WXWORK_API_BASE": server.base("gateway"), "COLLECTOR_CA_FILE": server.ca_file,
                             "PATH": self.double("true", "exit 0\n")})
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(len(server.requests()), 1)
        # The alert's own record of the page is lost too, and raises none.
        lines = proc.stderr.decode().splitlines()
        self.assertEqual(lines[0], EMPTY_CREDENTIALS)
        # The alert's own error record is told as one (its type and writer).
        self.assertTrue(any(line.startswith("asset-collector: error record (Parse Json Error, ParseJson): ")
                            for line in lines), lines)
        lines = [line for line in lines if not line.startswith("asset-collector: error record (")]
        self.assertEqual(lines[4], "asset-collector: alert skipped: another alert is under way")
        self.assertTrue(lines[5].startswith("asset-collector: alert failed: gettoken reply: "), lines)
        self.assertEqual(lines[7], "asset-collector: alert skipped: an earlier alert failed")

    def test_a_service_over_its_call_limit_is_not_asked_again(self):
        # Two records (no arp, no awk), both undeliverable; the token
        # request is refused for the company's call limit.
        server = self.server()
        for mode, requests in (("freq", 1), ("sendfreq", 2)):
            with self.subTest(mode):
                server.clear()
                proc = self.run_job({"COLLECTOR_OFFDOMAIN_LOG_DAEMON": "127.0.0.1:99999", "COLLECTOR_TRACE": "1",
                                     "COLLECTOR_WXWORK_API_BASE": server.base(mode),
                                     "COLLECTOR_CA_FILE": server.ca_file, "PATH": self.double("true", "exit 0\n")})
                self.assertEqual(proc.returncode, 0)
                self.assertEqual(len(server.requests()), requests)
                lines = proc.stderr.decode().splitlines()
                refusal = ("gettoken errcode 45009: api freq out of limit" if mode == "freq"
                           else "errcode 45009: api freq out of limit")
                self.assertIn("asset-collector: alert refused: " + refusal, lines)
                self.assertIn("asset-collector: alert skipped: the service's call limit is exceeded (errcode 45009)",
                              lines)

    def test_host_names_beyond_the_bound(self):
        server = self.server()
        rows = [
            # what, host name, records received, alert requests
            ("longer than a record may be: sent whole", "N" * 9000, 1, 0),
            ("longer than a datagram: alerted", "N" * 70000, 0, 2),
        ]
        for what, host, received, requests in rows:
            with self.subTest(what):
                server.clear()
                before = len(self.sink.records(settle=0))
                proc = self.run_job({"COMPUTERNAME": host, "COLLECTOR_WXWORK_API_BASE": server.base("ok"),
                                     "COLLECTOR_CA_FILE": server.ca_file})
                self.expect_job_output(proc, self.mac)
                records = self.sink.records()[before:]
                self.assertEqual(len(records), received)
                self.assertTrue(all(r["_Host"] == host for r in records))
                self.assertEqual(len(server.requests()), requests)


class ManyAddresses(support.TestHostCase):
    """Five addresses, and an arp that never answers."""
    ADDRESSES = ["192.168.0.%d/24" % i for i in range(15, 20)]

    def test_time_outs_do_not_add_up_per_address(self):
        sink = support.UdpSink(self.dir, netns=self.host.name)
        self.addCleanup(sink.stop)
        bin_dir = support.write_double(self.dir, "arp", "sleep 300\n")
        env = support.tool_env({"COMPUTERNAME": "NBPC0042", "COLLECTOR_OFFDOMAIN_LOG_DAEMON": sink.endpoint,
                                "COLLECTOR_CHILD_TIMEOUT": "3"}, path_front=bin_dir)
        proc = support.run_tool(JOB, env=env, netns=self.host.name, timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        ips = ["192.168.0.%d" % i for i in range(15, 20)]
        self.assertEqual(proc.stdout, support.BANNER + ("\n".join(ips) + "\n[    ]\n").encode())
        self.assertLess(proc.elapsed, 2 * 3 + 2)
        arp = "arp %s | awk '{print $4}'"
        self.assertEqual([(r["Level"], r["MsgType"], r["Message"]) for r in sink.records()],
                         [("info", "CMD", arp % ips[0]), ("error", "CombinedOutput", "timed out after 3 s")] +
                         [("error", "CombinedOutput", arp % ip + ": skipped after an earlier time-out")
                          for ip in ips[1:]])


class WholeRun(support.TestHostCase):
    """The run as a whole: one limit for all of it, and nothing it started
    left behind however it ends. Five addresses."""
    ADDRESSES = ["192.168.0.%d/24" % i for i in range(15, 20)]
    IPS = ["192.168.0.%d" % i for i in range(15, 20)]
    ARP = "arp %s | awk '{print $4}'"

    def setUp(self):
        super().setUp()
        self.sink = support.UdpSink(self.dir, netns=self.host.name)
        self.addCleanup(self.sink.stop)

    def env(self, extra=None, path_front=None):
        return support.tool_env({"COMPUTERNAME": "NBPC0042", "COLLECTOR_OFFDOMAIN_LOG_DAEMON": self.sink.endpoint,
                                 **(extra or {})}, path_front=path_front)

    def command(self, extra=None, path_front=None):
        return support.tool_command(JOB, self.env(extra, path_front), netns=self.host.name)

    def run_job(self, extra=None, path_front=None):
        return support.run_tool(JOB, env=self.env(extra, path_front), netns=self.host.name, timeout=120)

    def records(self):
        return [(r["Level"], r["MsgType"], r["Message"]) for r in self.sink.records()]

    def hanging_pipeline(self, pids):
        """An arp that starts a helper and hangs, and an awk that hangs:
        their pids (helper, arp, the pipeline's sh, awk) go to PIDS."""
        bin_dir = support.write_double(self.dir, "arp", "sleep 300 &\necho $! $$ $PPID >> %s\nexec sleep 300\n" % pids)
        support.write_double(self.dir, "awk", "echo $$ >> %s\nexec cat\n" % pids)
        return bin_dir

    def started_pipeline(self, pids):
        self.assertTrue(support.wait_for(lambda: os.path.exists(pids) and len(support.read_text(pids).split()) == 4))
        return [int(p) for p in support.read_text(pids).split()]

    def guard_layouts(self):
        """The tool as built (the guard's program beside it), as installed
        (the program in ../lib/asset-collector), and alone (no program: the guard is a
        fork of the tool): the tool's path and the guard's expected one."""
        guard = os.path.join(os.path.dirname(support.TOOL), "asset-collector-guard")
        prefix = os.path.join(self.dir, "prefix")
        os.makedirs(os.path.join(prefix, "bin"))
        os.makedirs(os.path.join(prefix, "lib", "asset-collector"))
        installed = shutil.copy2(support.TOOL, os.path.join(prefix, "bin", "asset-collector"))
        installed_guard = shutil.copy2(guard, os.path.join(prefix, "lib", "asset-collector", "asset-collector-guard"))
        os.makedirs(os.path.join(self.dir, "alone"))
        alone = shutil.copy2(support.TOOL, os.path.join(self.dir, "alone", "asset-collector"))
        return {"built": (support.TOOL, guard), "installed": (installed, installed_guard), "alone": (alone, alone)}

    def test_nothing_it_started_outlives_it(self):
        def no_core():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        kill = ("SIGKILL", lambda tool: tool.kill(), -signal.SIGKILL)
        layouts = self.guard_layouts()
        cases = [("built", kill),
                 ("built", ("its caller's whole group killed", lambda tool: os.killpg(tool.pid, signal.SIGKILL),
                            -signal.SIGKILL)),
                 ("built", ("SIGQUIT", lambda tool: tool.send_signal(signal.SIGQUIT), -signal.SIGQUIT)),
                 ("installed", kill),
                 ("alone", kill)]
        for layout, (what, end, status) in cases:
            with self.subTest(layout=layout, end=what):
                tool_path, guard_path = layouts[layout]
                pids = os.path.join(self.dir, "pids-%d" % len(os.listdir(self.dir)))
                command = support.tool_command(JOB, self.env(path_front=self.hanging_pipeline(pids)),
                                               netns=self.host.name, argv0=tool_path)
                tool = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True, preexec_fn=no_core)
                pipeline = self.started_pipeline(pids)
                # The guard is the tool's one child besides the pipeline's
                # shell: the guard's program where there is one, else a fork.
                children = [int(p) for p in support.read_text("/proc/%d/task/%d/children" % (tool.pid, tool.pid)).split()]
                guards = [p for p in children if p not in pipeline]
                self.assertEqual(len(guards), 1, children)
                self.assertEqual(os.readlink("/proc/%d/exe" % guards[0]), os.path.realpath(guard_path))
                end(tool)
                self.assertEqual(tool.wait(10), status)
                time.sleep(2)
                self.assertEqual([p for p in pipeline if support.running(p)], [])

    def test_as_pid_1_a_signal_still_ends_the_run(self):
        # A container started without an init: the tool is PID 1 of a PID
        # namespace, where re-raising SIGTERM is ignored; it exits with
        # 128 + 15 instead, and takes the pipeline with it.
        if shutil.which("unshare") is None:
            self.skipTest("needs unshare (util-linux)")
        pids = os.path.join(self.dir, "pids")
        command = self.command(path_front=self.hanging_pipeline(pids))
        at = command.index(support.TOOL)
        command = command[:at] + ["unshare", "--pid", "--fork"] + command[at:]
        outer = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        pipeline = self.started_pipeline(pids)
        children = support.read_text("/proc/%d/task/%d/children" % (outer.pid, outer.pid)).split()
        self.assertEqual(len(children), 1, children)
        tool = int(children[0])
        started = time.monotonic()
        os.kill(tool, signal.SIGTERM)
        self.assertEqual(outer.wait(10), 128 + signal.SIGTERM)
        self.assertLess(time.monotonic() - started, 3)
        # The pipeline's pids are the namespace's own; once its PID 1 is
        # gone the kernel ends the rest of it.
        self.assertEqual(len(pipeline), 4)

    def test_a_sigkill_while_a_pipeline_starts_leaves_nothing(self):
        # Killed at a moment of the first 20 ms, while a child may be
        # starting: each child is watched before its program runs.
        bin_dir = support.write_double(self.dir, "arp", "echo $$ >> %s/started\nexec sleep 300\n" % self.dir)
        support.write_double(self.dir, "awk", "exec cat\n")
        started = os.path.join(self.dir, "started")
        rng = random.Random(31)
        for _ in range(40):
            tool = subprocess.Popen(self.command(path_front=bin_dir), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0.001, 0.020))
            tool.kill()
            tool.wait(10)
        time.sleep(1)
        arps = [int(p) for p in support.read_text(started).split()] if os.path.exists(started) else []
        self.assertEqual([p for p in arps if support.running(p)], [])
        # Some of them started: the kills fell on either side of the start.
        self.assertTrue(arps, "no arp started in 40 runs")

    def test_a_file_size_limit_or_closed_streams_end_console_output_not_the_job(self):
        def small_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (64, 64))

        def closed_streams():
            for fd in (0, 1, 2):
                os.close(fd)
        rows = [("standard output past RLIMIT_FSIZE", small_files), ("fds 0 to 2 closed", closed_streams)]
        for what, before in rows:
            with self.subTest(what):
                seen = len(self.records())
                out = open(os.path.join(self.dir, "out-%d" % len(os.listdir(self.dir))), "wb")
                proc = subprocess.run(self.command({"COLLECTOR_TRACE": "1"}), stdin=subprocess.DEVNULL, stdout=out,
                                      stderr=subprocess.DEVNULL, preexec_fn=before, timeout=120)
                out.close()
                self.assertEqual(proc.returncode, 0)
                records = self.records()[seen:]
                self.assertEqual([r[:2] for r in records], [("info", "CMD")] * len(self.IPS))

    def test_a_guard_that_cannot_start_is_traced_and_the_job_goes_on(self):
        # As a user at its process limit (nobody, RLIMIT_NPROC 1): neither
        # the guard nor a child can start. The trace says why there is no
        # guard, each query leaves its error record, and the run ends 0.
        for needed in ("setpriv", "prlimit"):
            if shutil.which(needed) is None:
                self.skipTest("needs %s (util-linux)" % needed)
        stage = os.path.join(self.dir, "stage")
        os.makedirs(stage)
        tool = shutil.copy2(support.TOOL, os.path.join(stage, "asset-collector"))
        shutil.copy2(os.path.join(os.path.dirname(support.TOOL), "asset-collector-guard"), stage)
        os.chmod(self.dir, 0o755)
        os.chmod(stage, 0o755)
        command = self.command({"COLLECTOR_TRACE": "1"})
        at = command.index(support.TOOL)
        command = (command[:at] + ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                   "prlimit", "--nproc=1", tool] + command[at + 1:])
        proc = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn(b"asset-collector: child guard not started: fork: Resource temporarily unavailable; "
                      b"children run unwatched\n", proc.stderr)
        expected = []
        for ip in self.IPS:
            expected += [("info", "CMD", self.ARP % ip),
                         ("error", "CombinedOutput", "cannot start /bin/sh: fork: Resource temporarily unavailable")]
        self.assertEqual(self.records(), expected)

    def test_a_caller_that_blocks_the_ending_signals(self):
        # A runner that sigwait()s passes its mask, and what it ignores,
        # across exec.
        blocked = {signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGCHLD}

        def block():
            signal.pthread_sigmask(signal.SIG_BLOCK, blocked)
            signal.signal(signal.SIGUSR1, signal.SIG_IGN)
        pids = os.path.join(self.dir, "pids")
        status = os.path.join(self.dir, "status")
        bin_dir = self.hanging_pipeline(pids)
        support.write_double(self.dir, "arp", "grep -E '^Sig(Blk|Ign)' /proc/$PPID/status > %s\n" % status +
                             support.read_text(os.path.join(bin_dir, "arp")).split("\n", 1)[1])
        tool = subprocess.Popen(self.command(path_front=bin_dir), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, preexec_fn=block)
        pipeline = self.started_pipeline(pids)
        started = time.monotonic()
        tool.send_signal(signal.SIGTERM)
        self.assertEqual(tool.wait(10), -signal.SIGTERM)
        self.assertLess(time.monotonic() - started, 2)
        time.sleep(1)
        self.assertEqual([p for p in pipeline if support.running(p)], [])
        # The tool's child (the pipeline's shell) starts with an empty mask
        # and the default action for every standard signal (the C library
        # keeps two real-time signals of its own ignored).
        fields = dict(line.split(":\t") for line in support.read_text(status).splitlines())
        self.assertEqual(int(fields["SigBlk"], 16), 0, fields)
        self.assertEqual(int(fields["SigIgn"], 16) & 0x7FFFFFFF, 0, fields)

    def test_each_hardware_address_query_has_its_own_child_limit(self):
        # Each answer takes 1.2 s under a limit of 2 s: every one arrives,
        # and the run's limit bounds them all.
        bin_dir = support.write_double(self.dir, "arp", "sleep 1.2\necho \"? ($1) at 02:00:00:00:00:01 [ether] on v\"\n")
        proc = self.run_job({"COLLECTOR_CHILD_TIMEOUT": "2"}, path_front=bin_dir)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, support.BANNER + ("\n".join(self.IPS) + "\n[" +
                                                        " ".join(["02:00:00:00:00:01"] * len(self.IPS)) +
                                                        "]\n").encode())
        self.assertEqual(self.records(), [("info", "CMD", self.ARP % ip) for ip in self.IPS])

    def test_the_run_limit_spent_during_discovery(self):
        bin_dir = support.write_double(self.dir, "arp", "sleep 300\n")
        proc = self.run_job({"COLLECTOR_RUN_TIMEOUT": "2", "COLLECTOR_TRACE": "1"}, path_front=bin_dir)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, support.BANNER + ("\n".join(self.IPS) + "\n[    ]\n").encode())
        self.assertLess(proc.elapsed, 2 + 1.5)
        self.assertEqual(self.records(),
                         [("info", "CMD", self.ARP % self.IPS[0]),
                          ("error", "CombinedOutput", "timed out: the run's limit of 2 s is spent")] +
                         [("error", "CombinedOutput", self.ARP % ip + ": skipped: the run's limit of 2 s is spent")
                          for ip in self.IPS[1:]])
        self.assertTrue(proc.stderr.endswith(b"asset-collector: 6 records sent, 0 not delivered\n"), proc.stderr)

    def test_the_run_limit_spent_during_alerts(self):
        # Every record is lost and the first alert hangs: the run's limit
        # ends it, the queries after it are not made, and no other alert
        # is raised.
        server = support.WxServer(self.dir, netns=self.host.name)
        self.addCleanup(server.stop)
        bin_dir = support.write_double(self.dir, "arp", "echo \"? ($1) at 02:00:00:00:00:01 [ether] on v\"\n")
        proc = self.run_job({"COLLECTOR_RUN_TIMEOUT": "3", "COLLECTOR_HTTP_TIMEOUT": "30",
                             "COLLECTOR_OFFDOMAIN_LOG_DAEMON": "127.0.0.1:99999",
                             "COLLECTOR_WXWORK_API_BASE": server.base("hang"), "COLLECTOR_CA_FILE": server.ca_file,
                             "COLLECTOR_TRACE": "1"}, path_front=bin_dir)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        # The first query's own record took the run's time with its alert.
        self.assertEqual(proc.stdout, support.BANNER + ("\n".join(self.IPS) + "\n[    ]\n").encode(), proc.stderr)
        self.assertLess(proc.elapsed, 3 + 1.5)
        self.assertEqual(len(server.requests()), 1)
        lines = proc.stderr.decode().splitlines()
        self.assertTrue(any(line.startswith("asset-collector: alert failed: GET ") for line in lines), lines)
        self.assertEqual(lines.count("asset-collector: alert skipped: the run's limit of 3 s is spent"), 5, lines)
        self.assertEqual(lines[-1], "asset-collector: 0 records sent, 6 not delivered")

    def test_no_path_runs_a_program_from_the_current_folder(self):
        planted = os.path.join(self.dir, "here")
        bin_dir = support.write_double(planted, "arp", "echo '? (192.168.0.15) at de:ad:be:ef:00:01 [ether] on v'\n")
        for where in (planted, bin_dir):
            for name in ("arp", "awk"):
                with open(os.path.join(where, name), "w") as f:
                    f.write("#!/bin/sh\necho de:ad:be:ef:00:01\n")
                os.chmod(os.path.join(where, name), 0o755)
        mac = self.host.macs[self.IPS[0]]
        for path in (":", ".", "bin", "./", "::"):
            with self.subTest(path=path):
                env = self.env({"PATH": path})
                proc = support.run_tool(JOB, env=env, netns=self.host.name, cwd=planted, timeout=120)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertNotIn(b"de:ad:be:ef", proc.stdout)
                self.assertIn(("[%s " % mac).encode(), proc.stdout)

    def test_a_non_blocking_standard_output_that_is_full(self):
        # A pipe shared with a parent that made it non-blocking, full when
        # the tool starts; its reader comes back a second later.
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        filler = 0
        try:
            while True:
                filler += os.write(write_end, b"f" * 4096)
        except BlockingIOError:
            pass
        bin_dir = support.write_double(self.dir, "arp", "echo \"? ($1) at 02:00:00:00:00:01 [ether] on v\"\n")
        tool = subprocess.Popen(self.command(path_front=bin_dir), stdin=subprocess.DEVNULL, stdout=write_end,
                                stderr=subprocess.DEVNULL)
        os.close(write_end)
        time.sleep(1)
        got = b""
        while True:
            chunk = os.read(read_end, 65536)
            if not chunk:
                break
            got += chunk
        os.close(read_end)
        self.assertEqual(tool.wait(30), 0)
        self.assertEqual(got[:filler], b"f" * filler)
        self.assertEqual(got[filler:], support.BANNER + ("\n".join(self.IPS) + "\n[" +
                                                         " ".join(["02:00:00:00:00:01"] * 5) + "]\n").encode())

    def test_a_record_whose_cut_mark_cannot_fit_goes_out_whole(self):
        bin_dir = support.write_double(self.dir, "arp", "echo \"? ($1) at 02:00:00:00:00:01 [ether] on v\"\n")
        short = self.run_job({"COMPUTERNAME": "h"}, path_front=bin_dir)
        self.assertEqual(short.returncode, 0)
        first = self.sink.datagrams()[0]
        message = (self.ARP % self.IPS[0]).encode()
        # With the host name stretched, the record without its message is
        # just under the bound: the message and its cut mark cannot fit.
        overhead = len(first) - len(message) - 1
        host = "h" * (7995 - overhead)
        proc = self.run_job({"COMPUTERNAME": host}, path_front=bin_dir)
        self.assertEqual(proc.returncode, 0)
        record = self.sink.datagrams()[-5]
        self.assertGreater(len(record), 8000)
        self.assertEqual(json.loads(record)["Message"], message.decode())
        self.assertEqual(json.loads(record)["_Host"], host)


class MemoryLimits(support.TestHostCase):
    """Every address-space limit from 12 to 40 MiB in 32 KiB steps, with an
    alert to make through a CA file: a step that runs out of memory is a
    failure like the others, never an escaped exception. In eight parts, so
    that each is a test of its own."""
    LOW, HIGH, STEP = 12 << 10, 40 << 10, 32

    def sweep(self, part, parts=8):
        dir_ = support.workdir(self)
        sink = support.UdpSink(dir_, netns=self.host.name)
        self.addCleanup(sink.stop)
        server = support.WxServer(dir_, netns=self.host.name)
        self.addCleanup(server.stop)
        env = support.tool_env({"COMPUTERNAME": "NBPC0042", "COLLECTOR_OFFDOMAIN_LOG_DAEMON": "127.0.0.1:99999",
                                "COLLECTOR_HTTP_TIMEOUT": "5", "COLLECTOR_WXWORK_API_BASE": server.base("ok"),
                                "COLLECTOR_CA_FILE": server.ca_file})
        command = support.tool_command(JOB, env, netns=self.host.name)
        at = command.index(support.TOOL)

        def run(kib):
            limited = command[:at] + ["prlimit", "--as=%d" % (kib * 1024)] + command[at:]
            proc = subprocess.run(limited, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
            return kib, proc.returncode, proc.stderr

        limits = list(range(self.LOW, self.HIGH + 1, self.STEP))
        mine = limits[part::parts]
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(run, mine))
        self.assertEqual(len(results), len(mine))
        crashed = [(kib, rc, err[-200:]) for kib, rc, err in results if rc != 0 or b"terminate" in err]
        self.assertEqual(crashed, [])
        return len(limits)

    def test_part_1(self):
        self.assertEqual(self.sweep(0), 897)

    def test_part_2(self):
        self.sweep(1)

    def test_part_3(self):
        self.sweep(2)

    def test_part_4(self):
        self.sweep(3)

    def test_part_5(self):
        self.sweep(4)

    def test_part_6(self):
        self.sweep(5)

    def test_part_7(self):
        self.sweep(6)

    def test_part_8(self):
        self.sweep(7)


if __name__ == "__main__":
    support.main()
