#!/usr/bin/env python3
"""Records from the built tool at a real log daemon (a private rsyslog on
the loopback of a test host), and the administrator alert through the
loopback HTTPS stand-in when a record cannot be delivered."""
import grp
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import support  # noqa: E402

SECRET = "topsecret-&-value"
CMD_RECORD = re.compile(
    r'^\{"_Time":"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (Mon|Tues|Wednes|Thurs|Fri|Satur|Sun)day",'
    r'"_Hook":"win\.cpp:\d+:execcmd_base","_Version":"2\.2\.2","_Host":"NBPC0042",'
    r'"Level":"info","MsgType":"CMD","Message":"arp 192\.168\.0\.15 \| awk \'\{print \$4\}\'"\}$')


class Logging(support.TestHostCase):
    def setUp(self):
        super().setUp()

    def run_here(self, extra, args=("-region", "宁波", "-name", "x")):
        env = support.tool_env({"COMPUTERNAME": "NBPC0042", "COLLECTOR_WXWORK_CORPSECRET": SECRET, **extra})
        return support.run_tool(list(args), env=env, netns=self.host.name)

    def test_records_arrive_at_rsyslog_byte_for_byte(self):
        if not (shutil.which("rsyslogd") or os.path.exists("/usr/sbin/rsyslogd")):
            self.skipTest("needs rsyslogd (Debian package rsyslog)")
        daemon = support.Rsyslog(self.dir, 5514, netns=self.host.name)
        self.addCleanup(daemon.stop)
        proc = self.run_here({"COLLECTOR_OFFDOMAIN_LOG_DAEMON": daemon.endpoint})
        self.assertEqual(proc.returncode, 0)
        lines = daemon.lines()
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0].decode(), CMD_RECORD)

    def test_an_undeliverable_record_alerts_the_administrator_once(self):
        server = support.WxServer(self.dir, netns=self.host.name)
        self.addCleanup(server.stop)
        proc = self.run_here({"COLLECTOR_OFFDOMAIN_LOG_DAEMON": "127.0.0.1:99999",
                              "COLLECTOR_WXWORK_API_BASE": server.base("ok"),
                              "COLLECTOR_CA_FILE": server.ca_file,
                              "COLLECTOR_WXWORK_CORPID": "ww42",
                              "COLLECTOR_WXWORK_ADMIN_USER": "ops-lead"})
        self.assertEqual(proc.returncode, 0)
        requests = server.requests()
        self.assertEqual([r["method"] for r in requests], ["GET", "POST"])
        self.assertEqual(requests[0]["path"],
                         "/ok/cgi-bin/gettoken?corpid=ww42&corpsecret=topsecret-%26-value")
        self.assertEqual(requests[1]["path"], "/ok/cgi-bin/message/send?access_token=TOKEN-f00dfeed")
        self.assertEqual(requests[1]["content_type"], "application/json; charset=utf-8")
        body = json.loads(requests[1]["body"])
        self.assertEqual(body["touser"], "ops-lead")
        head, record = body["text"]["content"].split("发送数据", 1)
        self.assertEqual(head, "主机名:NBPC0042\n错误:address 127.0.0.1:99999: invalid port\n")
        self.assertRegex(record, CMD_RECORD)
        for stream in (proc.stdout, proc.stderr, requests[1]["body"]):
            self.assertNotIn(SECRET.encode(), stream)

    def test_alert_replies_that_fail_end_the_run_normally(self):
        server = support.WxServer(self.dir, netns=self.host.name)
        self.addCleanup(server.stop)
        for mode, requests in (("nonjson", 1), ("tokenerr", 1), ("senderr", 2), ("hang", 1)):
            with self.subTest(mode):
                server.clear()
                proc = self.run_here({"COLLECTOR_OFFDOMAIN_LOG_DAEMON": "127.0.0.1:99999",
                                      "COLLECTOR_WXWORK_API_BASE": server.base(mode),
                                      "COLLECTOR_CA_FILE": server.ca_file})
                self.assertEqual(proc.returncode, 0)
                self.assertEqual(len(server.requests()), requests)
                self.assertLess(proc.elapsed, 20)
                self.assertEqual(proc.stdout, support.BANNER + b"192.168.0.15\n[%s]\n"
                                 % self.host.macs["192.168.0.15"].encode())

    def rsyslogd(self):
        rsyslogd = shutil.which("rsyslogd") or "/usr/sbin/rsyslogd"
        if not os.path.exists(rsyslogd):
            self.skipTest("needs rsyslogd (Debian package rsyslog)")
        return rsyslogd

    def shipped(self, work, name, records=None, port=None):
        """A shipped rsyslog file as it is, but for the records file, the
        port and the site's file (WORK/asset-collector.site), written into
        WORK; its path."""
        with open(os.path.join(support.SOURCE, "contrib", "rsyslog", name)) as f:
            text = f.read().replace("/etc/rsyslog.d/asset-collector.site", os.path.join(work, "asset-collector.site"))
        if records:
            text = text.replace("/var/log/asset-collector.log", records)
        if port:
            text = text.replace('port="16824"', 'port="%d"' % port)
        path = os.path.join(work, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def drop_in_host(self, main_loads_imudp, port, site=None):
        """A private rsyslog whose main configuration is like a
        distribution's (the system's log socket and a catch-all action, then
        the drop-ins), optionally loading imudp itself, in which case the
        drop-in's module file is left out as its comment says."""
        rsyslogd = self.rsyslogd()
        work = os.path.join(self.dir, "dropin-%d" % port)
        os.makedirs(work)
        if site is not None:
            with open(os.path.join(work, "asset-collector.site"), "w") as f:
                f.write(site)
        records, everything = os.path.join(work, "records.log"), os.path.join(work, "all.log")
        dropin = self.shipped(work, "asset-collector.conf", records, port)
        includes = [] if main_loads_imudp else [self.shipped(work, "asset-collector-imudp.conf")]
        includes.append(dropin)
        with open(os.path.join(work, "rsyslog.conf"), "w") as f:
            f.write('global(workDirectory="%s")\n'
                    'module(load="imuxsock" SysSock.Use="off")\n' % work +
                    ('module(load="imudp")\n' if main_loads_imudp else "") +
                    'input(type="imuxsock" Socket="%s/log.sock")\n'
                    '*.* action(type="omfile" file="%s")\n' % (work, everything) +
                    "".join('include(file="%s")\n' % path for path in includes))
        checked = subprocess.run([rsyslogd, "-N1", "-f", os.path.join(work, "rsyslog.conf")], capture_output=True,
                                 text=True)
        self.assertEqual(checked.returncode, 0, checked.stderr)
        daemon = support.Background(support.prefix(self.host.name) + [
            rsyslogd, "-n", "-f", os.path.join(work, "rsyslog.conf"), "-i", os.path.join(work, "pid")])
        self.addCleanup(daemon.stop)
        self.assertTrue(support.wait_for(lambda: os.path.exists(os.path.join(work, "log.sock"))))
        return work, records, everything

    def sender(self, work, port):
        script = ("import socket,sys\n"
                  "u=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                  "for r in sys.argv[2:]: u.sendto(r.encode(),('127.0.0.1',%d))\n"
                  "x=socket.socket(socket.AF_UNIX,socket.SOCK_DGRAM)\n"
                  "x.sendto(sys.argv[1].encode(),'%s/log.sock') if sys.argv[1] else None\n" % (port, work))

        def send(line, *datagrams):
            subprocess.run(support.prefix(self.host.name) + [sys.executable, "-c", script, line, *datagrams],
                           check=True)
        return send

    @staticmethod
    def lines_of(records):
        # Records may hold U+2028, so only a line feed ends a line.
        if not os.path.exists(records):
            return []
        with open(records, encoding="utf-8") as f:
            return f.read().split("\n")[:-1]

    @staticmethod
    def record(message):
        return json.dumps({"_Time": "2026-12-20 14:03:09 Sunday", "Message": message}, ensure_ascii=False,
                          separators=(",", ":"))

    def test_the_shipped_drop_in_keeps_records_and_the_system_log_apart(self):
        port = 5515
        work, records, everything = self.drop_in_host(False, port)
        send = self.sender(work, port)
        ordinary = "<13>collector-test: an ordinary syslog line " + os.path.basename(self.dir)
        sent = [self.record("宁波 <&> \u2028 %d" % i) for i in range(3)]
        # Records from an older build, longer than rsyslog's default size.
        long_ones = [self.record("x" * size) for size in (8192, 60000)]
        strangers = ["<14>Dec 20 14:03:09 printer: paper jam", '{"Message":"no time first"}', "plain text"]
        # The UDP input may start a moment after the socket: probe until a
        # probe arrives, then send every record once.
        probe = self.record("probe " + os.path.basename(self.dir))
        self.assertTrue(support.wait_for(lambda: send("", probe) or probe in self.lines_of(records), timeout=15,
                                         step=0.2))
        send(ordinary, *sent, *strangers, *long_ones)
        proc = self.run_here({"COLLECTOR_OFFDOMAIN_LOG_DAEMON": "127.0.0.1:%d" % port})
        self.assertEqual(proc.returncode, 0)
        self.assertTrue(support.wait_for(lambda: any(CMD_RECORD.match(line) for line in self.lines_of(records))))
        got = [line for line in self.lines_of(records) if line != probe]
        self.assertEqual(sorted(got[:5]), sorted(sent + long_ones))
        self.assertEqual(len(got), 6, [g[:80] for g in got])
        self.assertRegex(got[5], CMD_RECORD)
        # The records file is private, as Debian's other logs are.
        st = os.stat(records)
        self.assertEqual(st.st_mode & 0o777, 0o640)
        self.assertEqual(st.st_uid, 0)
        self.assertEqual(grp.getgrgid(st.st_gid).gr_name, "adm")
        self.assertTrue(support.wait_for(lambda: os.path.exists(everything) and "ordinary" in support.read_text(everything)))
        catch_all = support.read_text(everything)
        self.assertIn("an ordinary syslog line", catch_all)
        self.assertNotIn('"Message"', catch_all)
        self.assertNotIn("ordinary syslog line", "\n".join(got))
        self.assertNotIn("paper jam", catch_all + "\n".join(got))

    def test_a_host_that_already_loads_imudp(self):
        port = 5516
        work, records, _ = self.drop_in_host(True, port)
        send = self.sender(work, port)
        probe = self.record("probe " + os.path.basename(self.dir))
        self.assertTrue(support.wait_for(lambda: send("", probe) or probe in self.lines_of(records), timeout=15,
                                         step=0.2))
        proc = self.run_here({"COLLECTOR_OFFDOMAIN_LOG_DAEMON": "127.0.0.1:%d" % port})
        self.assertEqual(proc.returncode, 0)
        self.assertTrue(support.wait_for(lambda: any(CMD_RECORD.match(line) for line in self.lines_of(records))))
        # With the module file kept as well, rsyslog refuses the second load,
        # as the drop-in's comment warns.
        both = os.path.join(work, "both.conf")
        with open(both, "w") as f:
            f.write('global(workDirectory="%s")\nmodule(load="imudp")\ninclude(file="%s")\ninclude(file="%s")\n'
                    % (work, self.shipped(work, "asset-collector-imudp.conf"), os.path.join(work, "asset-collector.conf")))
        refused = subprocess.run([self.rsyslogd(), "-N1", "-f", both], capture_output=True, text=True)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("module 'imudp' already in this config", refused.stderr + refused.stdout)

    def test_the_sites_own_file_is_read_when_it_exists(self):
        # A site's sender list, in the file the package does not own: one
        # that names loopback takes the records, one that does not refuses
        # them, and a broken one is rsyslog's error.
        outcomes = {}
        for port, senders in ((5517, "127.0.0.1"), (5518, "10.9.9.9/32")):
            work, records, _ = self.drop_in_host(False, port, site="$AllowedSender UDP, %s\n" % senders)
            send = self.sender(work, port)
            probe = self.record("probe %d %s" % (port, os.path.basename(self.dir)))
            outcomes[senders] = support.wait_for(lambda: send("", probe) or probe in self.lines_of(records),
                                                 timeout=5, step=0.2)
        self.assertEqual(outcomes, {"127.0.0.1": True, "10.9.9.9/32": False})
        broken = os.path.join(self.dir, "broken")
        os.makedirs(broken)
        with open(os.path.join(broken, "asset-collector.site"), "w") as f:
            f.write("this is not rsyslog\n")
        main = os.path.join(broken, "rsyslog.conf")
        with open(main, "w") as f:
            f.write('global(workDirectory="%s")\ninclude(file="%s")\ninclude(file="%s")\n' % (
                broken, self.shipped(broken, "asset-collector-imudp.conf"),
                self.shipped(broken, "asset-collector.conf", os.path.join(broken, "records.log"))))
        checked = subprocess.run([self.rsyslogd(), "-N1", "-f", main], capture_output=True, text=True)
        self.assertNotEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_the_shipped_logrotate_rule_is_valid(self):
        logrotate = shutil.which("logrotate") or "/usr/sbin/logrotate"
        if not os.path.exists(logrotate):
            self.skipTest("needs logrotate")
        log = os.path.join(self.dir, "asset-collector.log")
        with open(log, "w") as f:
            f.write(self.record("x") + "\n")
        rule = self.shipped(self.dir, "asset-collector.logrotate", records=log)
        state = os.path.join(self.dir, "state")
        checked = subprocess.run([logrotate, "-d", "-f", "-s", state, rule], capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stderr)
        self.assertIn("rotating pattern: %s" % log, checked.stderr + checked.stdout)
        self.assertNotIn("error", (checked.stderr + checked.stdout).lower())

if __name__ == "__main__":
    support.main()
