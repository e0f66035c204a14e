#!/usr/bin/env python3
"""Records from the built tool at a real log daemon (a private rsyslog on
the loopback of a test host), and the administrator alert through the
loopback HTTPS stand-in when a record cannot be delivered."""
import json
import os
import re
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import support  # noqa: E402

SECRET = "topsecret-&-value"
CMD_RECORD = re.compile(
    r'^\{"_Time":"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (Mon|Tues|Wednes|Thurs|Fri|Satur|Sun)day",'
    r'"_Hook":"information\.cpp:\d+:hardwareAddressFromArp","_Version":"2\.2\.2","_Host":"NBPC0042",'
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


if __name__ == "__main__":
    support.main()
