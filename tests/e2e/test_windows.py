#!/usr/bin/env python3
"""The Windows build under wine, end to end: test doubles for powershell.exe
and whoami.exe on WINEPATH, COMPUTERNAME and LOGONSERVER set inside Windows by
a small launcher, records caught by UDP receivers on loopback, and an alert
through WinHTTP to the loopback HTTPS stand-in."""
import argparse
import atexit
import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import xml.dom.minidom
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import support  # noqa: E402

ARGS = None
GBK_LOCALES = None  # the zh_CN.GBK locale folder, once made
GBK_DN = "CN=张三,OU=技术部,DC=corp,DC=local\r\n".encode("gbk")
DNS_LINE = "powershell -command (Resolve-DnsName $env:computername  -server %s -Type A).IPAddress"
MAC_LINE = ("powershell -command (Get-NetAdapter -InterfaceIndex (Get-NetIPAddress -IPAddress %s)"
            ".InterfaceIndex ).MacAddress")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def usage(program):
    return ("Usage of %s:\n"
            "  -dept string\n    \t部门信息，有效值:人事部门、培训部门、产品部门、技术部门\n"
            "  -name string\n    \t姓名\n"
            "  -region string\n    \t地区信息，有效值:宁波、郑州\n" % program).encode()


class WindowsBuild(unittest.TestCase):
    def setUp(self):
        self.dir = support.workdir(self)
        self.default = support.UdpReceiver()
        self.offdomain = support.UdpReceiver()
        self.addCleanup(self.default.close)
        self.addCleanup(self.offdomain.close)
        self.answer("whoami", GBK_DN)

    def answer(self, name, data, status=0):
        with open(os.path.join(self.dir, name + ".out"), "wb") as f:
            f.write(data)
        with open(os.path.join(self.dir, name + ".status"), "w") as f:
            f.write(str(status))

    def run_exe(self, computername, logonserver, args, extra=None, tool=None, cwd=None, winepath=None):
        env = dict(os.environ)
        env.update(support.tool_env({
            "COLLECTOR_LOG_DAEMON": self.default.endpoint,
            "COLLECTOR_OFFDOMAIN_LOG_DAEMON": self.offdomain.endpoint,
            "WINEPATH": windows_path(winepath or ARGS.doubles),
            "COLLECTOR_DOUBLE_DIR": windows_path(self.dir),
        }))
        env["PATH"] = os.environ["PATH"]
        env.update(extra or {})
        command = [ARGS.wine_run, ARGS.launcher, computername, logonserver, windows_path(tool or ARGS.tool)] + args
        proc = subprocess.run(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120)
        return proc

    def calls(self):
        path = os.path.join(self.dir, "powershell.calls")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8") as f:
            return f.read()

    def gbk_locale(self):
        """A zh_CN.GBK locale in a folder for LOCPATH: wine's OEM code page
        is then 936, as on a Chinese Windows. Made once per run of the
        suite."""
        global GBK_LOCALES
        if shutil.which("localedef") is None:
            self.skipTest("needs localedef (libc-bin) and the locales package")
        if GBK_LOCALES is None:
            locales = tempfile.mkdtemp(prefix="collector-locales-")
            made = subprocess.run(["localedef", "-f", "GBK", "-i", "zh_CN", os.path.join(locales, "zh_CN.GBK")],
                                  capture_output=True)
            if not os.path.isdir(os.path.join(locales, "zh_CN.GBK")):
                shutil.rmtree(locales, ignore_errors=True)
                self.skipTest("localedef could not make zh_CN.GBK: %s" % made.stderr.decode(errors="replace"))
            GBK_LOCALES = locales
            atexit.register(shutil.rmtree, locales, True)
        return GBK_LOCALES

    def sleeps(self, name, seconds):
        with open(os.path.join(self.dir, name + ".sleep"), "w") as f:
            f.write(str(seconds))

    @staticmethod
    def messages(receiver):
        return [(r["Level"], r["MsgType"], r["Message"], r["_Host"])
                for r in (json.loads(d) for d in receiver.drain())]

    def test_domain_workstation_prints_addresses_and_macs_and_logs_each_command(self):
        self.answer("dns", b"192.168.0.15\r\n10.0.0.2\r\n")
        self.answer("mac-192.168.0.15", b"00-1C-42-0A-0B-0C\r\n")
        self.answer("mac-10.0.0.2", b"AA-BB-CC-DD-EE-FF\r\n")
        proc = self.run_exe("NBPC0042", "\\\\NBDC0001", ["-region", "宁波", "-name", "张三"])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, support.BANNER +
                         b"192.168.0.15\n10.0.0.2\n[00-1C-42-0A-0B-0C AA-BB-CC-DD-EE-FF]\n")
        self.assertEqual(proc.stderr, b"")
        self.assertEqual(self.messages(self.default), [
            ("info", "CMD", DNS_LINE % "\\\\NBDC0001", "NBPC0042"),
            ("info", "CMD", MAC_LINE % "192.168.0.15", "NBPC0042"),
            ("info", "CMD", MAC_LINE % "10.0.0.2", "NBPC0042"),
        ])
        self.assertEqual(self.offdomain.drain(), [])
        calls = self.calls().splitlines()
        self.assertEqual(calls[0], "RAW powershell -command (Resolve-DnsName $env:computername \"\" -server "
                                   "\\\\NBDC0001 -Type A).IPAddress")
        self.assertEqual(calls[1], "ARGS [-command] [(Resolve-DnsName] [$env:computername] [] [-server] "
                                   "[\\\\NBDC0001] [-Type] [A).IPAddress]")
        self.assertEqual(len(calls), 6)

    def test_domain_controller_prints_records_without_colour_and_sends_none(self):
        self.answer("dns", b"192.168.0.16\r\n")
        self.answer("mac-192.168.0.16", b"00-11-22-33-44-55\r\n")
        proc = self.run_exe("NBDC0001", "\\\\NBDC0002", ["-region", "宁波", "-name", "x"], {"TERM": "xterm"})
        self.assertEqual(proc.returncode, 0)
        self.assertTrue(proc.stdout.startswith(support.BANNER))
        lines = proc.stdout[len(support.BANNER):].decode().split("\n")
        self.assertNotIn("\x1b", proc.stdout.decode())
        records = [json.loads(line) for line in lines if line.startswith("{")]
        self.assertEqual([r["Message"] for r in records], [DNS_LINE % "\\\\NBDC0002", MAC_LINE % "192.168.0.16"])
        self.assertEqual([line for line in lines if not line.startswith("{")],
                         ["192.168.0.16", "[00-11-22-33-44-55]", ""])
        self.assertEqual(self.default.drain(), [])
        self.assertEqual(self.offdomain.drain(), [])

    def test_off_the_domain_records_go_to_the_off_domain_endpoint(self):
        self.answer("dns", b"10.1.2.3\r\n")
        proc = self.run_exe("HOMEPC", "\\\\HOMEPC", ["-region", "郑州", "-name", "x"])
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stdout, support.BANNER + b"10.1.2.3\n[]\n")
        self.assertEqual([m[2] for m in self.messages(self.offdomain)],
                         [DNS_LINE % "\\\\HOMEPC", MAC_LINE % "10.1.2.3"])
        self.assertEqual(self.default.drain(), [])

    def test_whoami_failing_logs_at_start_up_to_the_default_endpoint(self):
        self.answer("whoami", "错误: 无法获取完全限定的名称\r\n".encode("gbk"), 1)
        self.answer("dns", b"")
        proc = self.run_exe("HOMEPC", "-", ["-region", "郑州", "-name", "x"])
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(self.messages(self.default), [("error", "", "whoami /fqdn: exit status 1", "HOMEPC")])

    def test_powershell_printing_nothing_or_failing(self):
        for status in (0, 1):
            with self.subTest(status=status):
                self.answer("dns", b"" if status == 0 else b"192.168.0.15\r\n", status)
                proc = self.run_exe("NBPC0042", "\\\\NBDC0001", ["-region", "宁波", "-name", "x"])
                self.assertEqual(proc.returncode, 0)
                self.assertEqual(proc.stdout, support.BANNER + b"\n[]\n")
                # Only the DNS query runs, in both forms: an empty address
                # never reaches PowerShell. A failure says why (the bare
                # name's query finds nothing, without failing).
                first, bare = DNS_LINE % "\\\\NBDC0001", DNS_LINE % "NBDC0001"
                expected = [("CMD", first), ("CMD", bare)]
                if status:
                    why = ": exit status 1: noise on stderr"
                    expected = [("CMD", first), ("PSCommandOutputNoSplit", first + why), ("CMD", bare)]
                self.assertEqual([m[1:3] for m in self.messages(self.default)], expected)

    def test_the_bare_logon_server_name_is_tried_when_the_first_form_fails(self):
        self.answer("dns", b"", 1)
        self.answer("dns-bare", b"192.168.0.15\r\n")
        self.answer("mac-192.168.0.15", b"00-1C-42-0A-0B-0C\r\n")
        proc = self.run_exe("NBPC0042", "\\\\NBDC0001", ["-region", "宁波", "-name", "x"])
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stdout, support.BANNER + b"192.168.0.15\n[00-1C-42-0A-0B-0C]\n")
        self.assertEqual([m[1:3] for m in self.messages(self.default)], [
            ("CMD", DNS_LINE % "\\\\NBDC0001"),
            ("PSCommandOutputNoSplit", DNS_LINE % "\\\\NBDC0001" + ": exit status 1: noise on stderr"),
            ("CMD", DNS_LINE % "NBDC0001"), ("CMD", MAC_LINE % "192.168.0.15")])

    def test_a_logon_server_that_is_no_host_name_is_logged_and_not_queried(self):
        proc = self.run_exe("NBPC0042", "NBDC0001;calc", ["-region", "宁波", "-name", "x"])
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stdout, support.BANNER + b"\n[]\n")
        self.assertEqual(self.calls(), "")
        self.assertEqual([m[:3] for m in self.messages(self.offdomain)], [
            ("error", "GetMultiIPFromNslookup",
             'logon server "NBDC0001;calc" is not \\\\ and a host name: DNS query skipped')])

    def test_exit_statuses_banner_and_usage(self):
        tool = windows_path(ARGS.tool)
        cases = [
            ([], 255, "地区信息未输入\n具体参数 --region=宁波\n有效值:宁波、郑州\n".encode(), b""),
            (["-region=郑州"], 255, "姓名未输入\n具体参数 --name=xxx\n".encode(), b""),
            (["-h"], 0, b"", usage(tool)),
            (["-foo"], 2, b"", b"flag provided but not defined: -foo\n" + usage(tool)),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                proc = self.run_exe("NBPC0042", "\\\\NBDC0001", args)
                self.assertEqual(proc.returncode, status)
                self.assertEqual(proc.stdout, support.BANNER + out)
                self.assertEqual(proc.stderr, err)

    def test_a_planted_powershell_beside_the_tool_or_in_the_current_folder_never_runs(self):
        plant = os.path.join(self.dir, "plant")
        os.mkdir(plant)
        shutil.copy(os.path.join(ARGS.doubles, "powershell.exe"), plant)
        shutil.copy(ARGS.tool, plant)
        empty = os.path.join(self.dir, "empty")
        os.mkdir(empty)
        self.answer("dns", b"192.168.0.15\r\n")
        proc = self.run_exe("NBPC0042", "\\\\NBDC0001", ["-region", "宁波", "-name", "x"],
                            tool=os.path.join(plant, "asset-collector.exe"), cwd=plant, winepath=empty)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(self.calls(), "")
        self.assertNotIn(b"192.168.0.15", proc.stdout)

    def test_an_undeliverable_record_raises_an_alert_through_winhttp(self):
        server = support.WxServer(self.dir)
        self.addCleanup(server.stop)
        imported = subprocess.run([ARGS.wine_run, ARGS.import_ca, windows_path(os.path.join(server.dir, "ca.der"))],
                                  capture_output=True, timeout=60)
        self.assertEqual(imported.returncode, 0, imported.stderr)
        self.answer("dns", b"192.168.0.15\r\n")
        self.answer("mac-192.168.0.15", b"00-1C-42-0A-0B-0C\r\n")
        proc = self.run_exe("NBPC0042", "\\\\NBDC0001", ["-region", "宁波", "-name", "x"], {
            "COLLECTOR_LOG_DAEMON": "127.0.0.1:99999",
            "COLLECTOR_WXWORK_API_BASE": server.base("ok", host="localhost"),
            "COLLECTOR_WXWORK_CORPSECRET": "s3cr&t",
        })
        self.assertEqual(proc.returncode, 0, proc.stderr)
        requests = server.requests()
        # Two lost records: one token for the run, then a send for each.
        self.assertEqual([r["method"] for r in requests], ["GET", "POST", "POST"])
        self.assertEqual(requests[0]["path"], "/ok/cgi-bin/gettoken?corpid=&corpsecret=s3cr%26t")
        self.assertEqual(requests[1]["content_type"], "application/json; charset=utf-8")
        content = json.loads(requests[1]["body"])["text"]["content"]
        self.assertTrue(content.startswith("主机名:NBPC0042\n错误:address 127.0.0.1:99999: invalid port\n发送数据{"))
        record = json.loads(content.split("发送数据", 1)[1])
        self.assertEqual(record["Message"], DNS_LINE % "\\\\NBDC0001")
        self.assertEqual(record["_Hook"].split(":")[2], "execcmd_base")
        self.assertNotIn(b"s3cr", proc.stdout + proc.stderr)

    def test_a_silent_alert_server_ends_the_run_after_the_time_out(self):
        server = support.WxServer(self.dir)
        self.addCleanup(server.stop)
        imported = subprocess.run([ARGS.wine_run, ARGS.import_ca, windows_path(os.path.join(server.dir, "ca.der"))],
                                  capture_output=True, timeout=60)
        self.assertEqual(imported.returncode, 0)
        self.answer("dns", b"192.168.0.15\r\n")
        started = time.monotonic()
        proc = self.run_exe("NBPC0042", "\\\\NBDC0001", ["-region", "宁波", "-name", "x"], {
            "COLLECTOR_LOG_DAEMON": "127.0.0.1:99999",
            "COLLECTOR_WXWORK_API_BASE": server.base("hang", host="localhost"),
            "COLLECTOR_HTTP_TIMEOUT": "2",
        })
        self.assertEqual(proc.returncode, 0)
        self.assertLess(time.monotonic() - started, 20)
        # Two undeliverable records (the DNS and the adapter query): the
        # first alert fails on the time-out, so the second raises none.
        self.assertEqual(len(server.requests()), 1)

    def test_a_powershell_that_never_ends_is_killed_and_logged(self):
        self.answer("dns", b"192.168.0.15\r\n")
        with open(os.path.join(self.dir, "dns.sleep"), "w") as f:
            f.write("300")
        started = time.monotonic()
        proc = self.run_exe("NBPC0042", "\\\\NBDC0001", ["-region", "宁波", "-name", "x"],
                            {"COLLECTOR_CHILD_TIMEOUT": "2"})
        self.assertLess(time.monotonic() - started, 20)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stdout, support.BANNER + b"\n[]\n")
        self.assertEqual([m[:3] for m in self.messages(self.default)], [
            ("info", "CMD", DNS_LINE % "\\\\NBDC0001"),
            ("error", "PSCommandOutputNoSplit", DNS_LINE % "\\\\NBDC0001" + ": timed out after 2 s"),
        ])

    def test_a_powershell_that_cannot_start_leaves_a_record(self):
        # Not a program at all, as a broken copy looks to the tool (a copy
        # that a policy blocks fails in the same call, with its own text;
        # wine has no such policy). Wine ships a powershell.exe of its own
        # in system32, so "none at all" cannot be shown here.
        broken = os.path.join(self.dir, "broken")
        os.makedirs(broken)
        with open(os.path.join(broken, "powershell.exe"), "w") as f:
            f.write("not a program\r\n")
        proc = self.run_exe("NBPC0042", "\\\\NBDC0001", ["-region", "宁波", "-name", "x"], winepath=broken)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stdout, support.BANNER + b"\n[]\n")
        messages = [m[:3] for m in self.messages(self.default)]
        reason = ": cannot start powershell: CreateProcess: "
        for i, line in ((0, DNS_LINE % "\\\\NBDC0001"), (2, DNS_LINE % "NBDC0001")):
            self.assertEqual(messages[i], ("info", "CMD", line))
            self.assertEqual(messages[i + 1][:2], ("error", "PSCommandOutputNoSplit"))
            self.assertTrue(messages[i + 1][2].startswith(line + reason), messages[i + 1])
            self.assertGreater(len(messages[i + 1][2]), len(line + reason))
        self.assertEqual(len(messages), 4)

    def test_odd_powershell_answers_keep_their_addresses(self):
        utf16 = b"\xff\xfe" + "192.168.0.15\r\n10.0.0.2\r\n".encode("utf-16-le")
        for what, dns in (("UTF-8 mark", b"\xef\xbb\xbf192.168.0.15\r\n10.0.0.2\r\n"), ("UTF-16", utf16)):
            with self.subTest(what):
                self.answer("dns", dns)
                self.answer("mac-192.168.0.15", b"00-1C-42-0A-0B-0C\r\n00-15-5D-01-02-03\r\n")
                self.answer("mac-10.0.0.2", b"\xef\xbb\xbfAA-BB-CC-DD-EE-FF\r\n")
                proc = self.run_exe("NBPC0042", "\\\\NBDC0001", ["-region", "宁波", "-name", "x"])
                self.assertEqual(proc.returncode, 0)
                self.assertEqual(proc.stdout, support.BANNER +
                                 b"192.168.0.15\n10.0.0.2\n[00-1C-42-0A-0B-0C AA-BB-CC-DD-EE-FF]\n")
                self.assertEqual([m[:3] for m in self.messages(self.default)], [
                    ("info", "CMD", DNS_LINE % "\\\\NBDC0001"),
                    ("info", "CMD", MAC_LINE % "192.168.0.15"),
                    ("error", "GetMacaddressFromIP", "adapter query for 192.168.0.15 answered 2 lines: "
                                                     "kept 00-1C-42-0A-0B-0C, dropped 00-15-5D-01-02-03"),
                    ("info", "CMD", MAC_LINE % "10.0.0.2"),
                ])

    def test_hanging_adapter_queries_cost_one_time_out(self):
        ips = ["192.168.0.15", "192.168.0.16", "192.168.0.17", "192.168.0.18"]
        self.answer("dns", ("\r\n".join(ips) + "\r\n").encode())
        for ip in ips:
            with open(os.path.join(self.dir, "mac-%s.sleep" % ip), "w") as f:
                f.write("300")
        started = time.monotonic()
        proc = self.run_exe("NBPC0042", "\\\\NBDC0001", ["-region", "宁波", "-name", "x"],
                            {"COLLECTOR_CHILD_TIMEOUT": "3"})
        self.assertLess(time.monotonic() - started, 2 * 3 + 4)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stdout, support.BANNER + ("\n".join(ips) + "\n[   ]\n").encode())
        self.assertEqual([m[:3] for m in self.messages(self.default)], [
            ("info", "CMD", DNS_LINE % "\\\\NBDC0001"),
            ("info", "CMD", MAC_LINE % ips[0]),
            ("error", "PSCommandOutputNoSplit", MAC_LINE % ips[0] + ": timed out after 3 s")] + [
            ("error", "PSCommandOutputNoSplit", MAC_LINE % ip + ": skipped after an earlier time-out")
            for ip in ips[1:]])

    def test_a_profiles_lines_before_the_adapters_answer(self):
        # PowerShell runs the user's and the machine's profile: its
        # Write-Host and WARNING: lines (in the console's code page) come
        # before the answer.
        self.answer("dns", b"192.168.0.15\r\n")
        self.answer("mac-192.168.0.15", b"Welcome to the domain\r\n" + "WARNING: 模块已弃用\r\n".encode("gbk") +
                    b"00-1C-42-0A-0B-0C\r\n")
        proc = self.run_exe("NBPC0042", "\\\\NBDC0001", ["-region", "宁波", "-name", "x"])
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stdout, support.BANNER + b"192.168.0.15\n[00-1C-42-0A-0B-0C]\n")
        messages = [m[:3] for m in self.messages(self.default)]
        self.assertEqual(messages[:2], [("info", "CMD", DNS_LINE % "\\\\NBDC0001"),
                                        ("info", "CMD", MAC_LINE % "192.168.0.15")])
        self.assertEqual(messages[2][:2], ("error", "GetMacaddressFromIP"))
        self.assertTrue(messages[2][2].startswith("adapter query for 192.168.0.15 answered 3 lines: kept "
                                                  "00-1C-42-0A-0B-0C, dropped Welcome to the domain WARNING: "),
                        messages[2])
        self.assertEqual(len(messages), 3)

    def test_powershells_error_line_is_read_in_the_console_code_page(self):
        locales = self.gbk_locale()
        self.answer("dns", b"", status=1)
        with open(os.path.join(self.dir, "dns.err"), "wb") as f:
            f.write("Resolve-DnsName : DNS 名称不存在。\r\n所在位置 行:1 字符: 2\r\n".encode("gbk"))
        self.answer("dns-bare", b"", status=1)
        proc = self.run_exe("NBPC0042", "\\\\NBDC0001", ["-region", "宁波", "-name", "x"],
                            {"LANG": "zh_CN.GBK", "LC_ALL": "zh_CN.GBK", "LOCPATH": locales})
        self.assertEqual(proc.returncode, 0)
        messages = [m[:3] for m in self.messages(self.default)]
        self.assertEqual(messages[1], ("error", "PSCommandOutputNoSplit",
                                       DNS_LINE % "\\\\NBDC0001" + ": exit status 1: Resolve-DnsName : DNS 名称不存在。"))
        # A UTF-8 line is kept as it is.
        self.assertEqual(messages[3], ("error", "PSCommandOutputNoSplit",
                                       DNS_LINE % "NBDC0001" + ": exit status 1: noise on stderr"))

    def test_each_adapter_query_has_its_own_child_limit(self):
        # Three answers of 1.2 s each under a limit of 2 s all arrive; a
        # query past its own limit skips the rest.
        ips = ["192.168.0.%d" % i for i in range(15, 19)]
        self.answer("dns", ("\r\n".join(ips) + "\r\n").encode())
        for n, ip in enumerate(ips):
            self.answer("mac-" + ip, b"00-1C-42-0A-0B-0%d\r\n" % n)
            self.sleeps("mac-" + ip, 1.2 if n < 3 else 30)
        self.answer("mac-" + ips[3], b"00-1C-42-0A-0B-03\r\n")
        proc = self.run_exe("NBPC0042", "\\\\NBDC0001", ["-region", "宁波", "-name", "x"],
                            {"COLLECTOR_CHILD_TIMEOUT": "2"})
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stdout, support.BANNER + ("\n".join(ips) + "\n[00-1C-42-0A-0B-00 00-1C-42-0A-0B-01 "
                                                        "00-1C-42-0A-0B-02 ]\n").encode())
        self.assertEqual([m[:3] for m in self.messages(self.default)], [
            ("info", "CMD", DNS_LINE % "\\\\NBDC0001")] + [("info", "CMD", MAC_LINE % ip) for ip in ips] + [
            ("error", "PSCommandOutputNoSplit", MAC_LINE % ips[3] + ": timed out after 2 s")])

    def test_a_profiles_lines_before_the_dns_answer_are_no_addresses(self):
        self.answer("dns", b"WARNING: the module is old\r\nLoading personal profile took 812ms.\r\n192.168.0.15\r\n")
        self.answer("mac-192.168.0.15", b"00-1C-42-0A-0B-0C\r\n")
        proc = self.run_exe("", "\\\\NBDC0001", ["-region", "宁波", "-name", "x"])
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stdout, support.BANNER + b"192.168.0.15\n[00-1C-42-0A-0B-0C]\n")
        messages = self.messages(self.default)
        self.assertEqual([m[:3] for m in messages], [
            ("info", "CMD", DNS_LINE % "\\\\NBDC0001"),
            ("error", "GetMultiIPFromNslookup",
             'DNS answer: 2 lines not an IPv4 address skipped, the first: "WARNING: the module is old"'),
            ("info", "CMD", MAC_LINE % "192.168.0.15")])
        # With no computer name, the first address stands in for it.
        self.assertEqual(messages[-1][3], "192.168.0.15")

    def test_the_run_limit_spent(self):
        ips = ["192.168.0.15", "192.168.0.16", "192.168.0.17"]
        self.answer("dns", ("\r\n".join(ips) + "\r\n").encode())
        self.sleeps("mac-192.168.0.15", 300)
        started = time.monotonic()
        proc = self.run_exe("NBPC0042", "\\\\NBDC0001", ["-region", "宁波", "-name", "x"],
                            {"COLLECTOR_RUN_TIMEOUT": "3"})
        self.assertLess(time.monotonic() - started, 3 + 4)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stdout, support.BANNER + ("\n".join(ips) + "\n[  ]\n").encode())
        self.assertEqual([m[:3] for m in self.messages(self.default)], [
            ("info", "CMD", DNS_LINE % "\\\\NBDC0001"),
            ("info", "CMD", MAC_LINE % ips[0]),
            ("error", "PSCommandOutputNoSplit", MAC_LINE % ips[0] + ": timed out: the run's limit of 3 s is spent")] + [
            ("error", "PSCommandOutputNoSplit", MAC_LINE % ip + ": skipped: the run's limit of 3 s is spent")
            for ip in ips[1:]])

    def test_a_huge_answer_line_arrives_cut(self):
        self.answer("dns", b"9" * 70000 + b"\r\n")
        proc = self.run_exe("NBPC0042", "\\\\NBDC0001", ["-region", "宁波", "-name", "x"])
        self.assertEqual(proc.returncode, 0)
        # Not an address: skipped (after the retry by bare name) and told
        # in one record, cut to fit.
        datagrams = self.default.drain()
        self.assertEqual(len(datagrams), 3)
        self.assertLessEqual(len(datagrams[2]), 8000)
        message = json.loads(datagrams[2])["Message"]
        self.assertTrue(message.startswith('DNS answer: 1 line not an IPv4 address skipped, the first: "999'))
        self.assertTrue(message.endswith(" bytes cut)"))

    def test_a_hidden_console_of_its_own_ends_the_run_at_once(self):
        # As a GPO script entry or Task Scheduler starts the .exe: alone on a
        # console nobody sees. It used to wait 60 s for an Enter there.
        self.answer("dns", b"192.168.0.15\r\n")
        self.answer("mac-192.168.0.15", b"00-1C-42-0A-0B-0C\r\n")
        started = time.monotonic()
        proc = self.run_exe("NBPC0042", "\\\\NBDC0001", ["-region", "宁波", "-name", "x"],
                            {"COLLECTOR_LAUNCH_HIDDEN_CONSOLE": "1"})
        self.assertLess(time.monotonic() - started, 20)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual([m[1] for m in self.messages(self.default)], ["CMD", "CMD"])

    def test_the_logon_script_passes_the_chinese_values_and_the_exit_status(self):
        # Wine's cmd reads a batch file in the OEM code page and ignores
        # chcp: a zh_CN locale makes that code page 936, as on a Chinese
        # Windows.
        locales = self.gbk_locale()
        script = os.path.join(os.environ["COLLECTOR_SOURCE_DIR"], "contrib", "windows", "logon.cmd")
        # Without parameters the script's defaults; with the GPO's Script
        # Parameters (in the console's code page, as Windows passes them)
        # the region and the department of that OU.
        cases = [((), "宁波", "技术部门", 0), ((), "宁波", "技术部门", 2), (("郑州", "产品部门"), "郑州", "产品部门", 0)]
        for params, region, dept, status in cases:
            with self.subTest(params=params, status=status):
                env = dict(os.environ, LANG="zh_CN.GBK", LC_ALL="zh_CN.GBK", LOCPATH=locales,
                           COLLECTOR_EXE=windows_path(ARGS.tool_double), COLLECTOR_DOUBLE_DIR=windows_path(self.dir),
                           COLLECTOR_DOUBLE_STATUS=str(status), COLLECTOR_LOG_DAEMON="127.0.0.1:9",
                           COLLECTOR_WXWORK_API_BASE=support.DEAD_API)
                command = [ARGS.wine_run, "cmd", "/c", windows_path(script)] + [p.encode("gbk") for p in params]
                proc = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
                self.assertEqual(proc.returncode, status, proc.stderr)
                with open(os.path.join(self.dir, "tool.args"), encoding="utf-8") as f:
                    lines = f.read().splitlines()
                self.assertEqual(lines[:5], ["-region", region, "-dept", dept, "-name"])
                self.assertNotEqual(lines[5], "")  # the user's name, as wine has it
                # A value the caller set is kept; the script's defaults fill the rest.
                self.assertEqual(lines[6:], ["COLLECTOR_LOG_DAEMON=127.0.0.1:9", "COLLECTOR_WXWORK_AGENTID=1000014",
                                             "COLLECTOR_RUN_TIMEOUT=120", "COLLECTOR_CHILD_TIMEOUT=30"])
                os.remove(os.path.join(self.dir, "tool.args"))

    def test_the_scheduled_tasks_hidden_launcher_passes_the_region_the_department_and_the_status(self):
        # The task's action as deployed: wscript runs run-hidden.vbs with the
        # task's two arguments (the XML's character references, read back),
        # which runs logon.cmd beside it with no window.
        task = os.path.join(os.environ["COLLECTOR_SOURCE_DIR"], "contrib", "windows", "asset-collector-task.xml")
        action = xml.dom.minidom.parse(task).getElementsByTagName("Exec")[0]
        self.assertEqual(action.getElementsByTagName("Command")[0].firstChild.data, "wscript.exe")
        arguments = action.getElementsByTagName("Arguments")[0].firstChild.data.split()
        self.assertEqual(arguments[:2], ["//B", "//NoLogo"])
        self.assertTrue(arguments[2].endswith('run-hidden.vbs"'))
        self.assertEqual(arguments[3:], ["宁波", "技术部门"])
        launcher = os.path.join(os.environ["COLLECTOR_SOURCE_DIR"], "contrib", "windows", "run-hidden.vbs")
        env = dict(os.environ, LANG="zh_CN.GBK", LC_ALL="zh_CN.GBK", LOCPATH=self.gbk_locale(),
                   COLLECTOR_EXE=windows_path(ARGS.tool_double), COLLECTOR_DOUBLE_DIR=windows_path(self.dir),
                   COLLECTOR_DOUBLE_STATUS="3", COLLECTOR_LOG_DAEMON="127.0.0.1:9",
                   COLLECTOR_WXWORK_API_BASE=support.DEAD_API)
        # Wine reads its arguments in the locale's code page.
        proc = subprocess.run([ARGS.wine_run, "wscript", "//B", "//NoLogo", windows_path(launcher)] +
                              [a.encode("gbk") for a in arguments[3:]],
                              env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        self.assertEqual(proc.returncode, 3, proc.stderr)
        with open(os.path.join(self.dir, "tool.args"), encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[:5], ["-region", "宁波", "-dept", "技术部门", "-name"])

    def test_children_get_no_secrets_and_a_console_of_their_own(self):
        self.answer("dns", b"192.168.0.15\r\n")
        self.answer("mac-192.168.0.15", b"00-1C-42-0A-0B-0C\r\n")
        proc = self.run_exe("NBPC0042", "\\\\NBDC0001", ["-region", "宁波", "-name", "x"], {
            "COLLECTOR_WXWORK_CORPSECRET": "secret-marker-9", "COLLECTOR_WXWORK_CORPID": "id-marker-9",
            "COLLECTOR_KEPT": "kept-value"})
        self.assertEqual(proc.returncode, 0)
        with open(os.path.join(self.dir, "powershell.env"), encoding="utf-8") as f:
            env = f.read()
        self.assertNotIn("marker-9", env)
        self.assertIn("COLLECTOR_KEPT=kept-value\n", env)
        # CREATE_NO_WINDOW: the child has a console of its own, not ours.
        with open(os.path.join(self.dir, "powershell.console")) as f:
            self.assertEqual(f.read().strip(), "1")

    def test_a_proxy_url_with_credentials_reaches_the_proxy(self):
        server = support.WxServer(self.dir)
        self.addCleanup(server.stop)
        self.answer("dns", b"192.168.0.15\r\n")
        proc = self.run_exe("NBPC0042", "\\\\NBDC0001", ["-region", "宁波", "-name", "x"], {
            "COLLECTOR_LOG_DAEMON": "127.0.0.1:99999",
            # Not loopback, so the proxy applies; the proxy never forwards.
            "COLLECTOR_WXWORK_API_BASE": "https://collector-test.invalid/ok",
            "HTTPS_PROXY": server.proxy_url("alice:s%40cret@"),
        })
        self.assertEqual(proc.returncode, 0)
        # Wine's WinHTTP takes any answer to CONNECT as an open tunnel, so the
        # proxy's 407 and the credentials sent in reply cannot be shown here.
        self.assertEqual(server.proxy_log()[0], "CONNECT collector-test.invalid:443 HTTP/1.1")

    def test_a_tz_variable_does_not_shift_the_records_time(self):
        self.answer("dns", b"192.168.0.15\r\n")
        self.answer("mac-192.168.0.15", b"00-1C-42-0A-0B-0C\r\n")
        proc = self.run_exe("NBPC0042", "\\\\NBDC0001", ["-region", "宁波", "-name", "x"],
                            {"COLLECTOR_LAUNCH_TZ": "CST-8"})
        self.assertEqual(proc.returncode, 0)
        now = datetime.datetime.now()
        for datagram in self.default.drain():
            stamp = datetime.datetime.strptime(json.loads(datagram)["_Time"].rsplit(" ", 1)[0], "%Y-%m-%d %H:%M:%S")
            self.assertLess(abs((stamp - now).total_seconds()), 300, stamp)

    def test_the_exe_carries_its_version_and_manifest_and_no_build_path(self):
        with open(ARGS.tool, "rb") as f:
            exe = f.read()
        version = os.environ.get("COLLECTOR_EXPECTED_VERSION", "")
        self.assertTrue(version)
        for name, value in (("ProductName", "asset-collector"), ("FileVersion", version),
                            ("ProductVersion", version)):
            self.assertIn((name + "\0").encode("utf-16-le"), exe)
            self.assertIn(value.encode("utf-16-le"), exe)
        self.assertIn(b'level="asInvoker"', exe)
        self.assertIn(b"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", exe)
        # The project's own source paths (a tree at /src would match the
        # mingw runtime's own .../winpthreads/src/... on its own).
        self.assertNotIn((os.environ["COLLECTOR_SOURCE_DIR"].rstrip("/") + "/public/").encode(), exe)
        self.assertNotIn((os.environ["COLLECTOR_SOURCE_DIR"].rstrip("/") + "/collector/").encode(), exe)
        sections = subprocess.run([ARGS.objdump, "-h", ARGS.tool], capture_output=True, text=True, check=True).stdout
        self.assertNotIn(".debug", sections)

    def test_packaging_signs_and_time_stamps_the_exe_in_the_zip(self):
        if shutil.which("osslsigncode") is None or shutil.which("openssl") is None:
            self.skipTest("needs osslsigncode and openssl")
        def run(*command, env=None):
            return subprocess.run(command, check=True, cwd=self.dir, capture_output=True, env=env)
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=collector test signer",
            "-keyout", "sign.key", "-out", "sign.pem", "-addext", "extendedKeyUsage=codeSigning")
        run("openssl", "pkcs12", "-export", "-in", "sign.pem", "-inkey", "sign.key", "-out", "sign.pfx",
            "-passout", "pass:throwaway pass")
        with open(os.path.join(self.dir, "pass"), "w") as f:
            f.write("throwaway pass")
        # A time-stamping authority on loopback.
        tsa_dir = os.path.join(self.dir, "tsa")
        os.mkdir(tsa_dir)
        tsa = support.Background([sys.executable, os.path.join(support.SUPPORT, "tsa_server.py"), tsa_dir])
        self.addCleanup(tsa.stop)
        self.assertTrue(support.wait_for(lambda: os.path.exists(os.path.join(tsa_dir, "port")), timeout=30))
        port = support.read_text(os.path.join(tsa_dir, "port"))
        build = os.path.dirname(os.path.dirname(ARGS.tool))
        out = os.path.join(self.dir, "out")
        env = dict(os.environ, COLLECTOR_SIGN_PFX=os.path.join(self.dir, "sign.pfx"),
                   COLLECTOR_PFX_PASSWORD_FILE=os.path.join(self.dir, "pass"),
                   COLLECTOR_TIMESTAMP_URL="http://127.0.0.1:%s" % port)
        subprocess.run(["cpack", "-G", "ZIP", "-B", out], cwd=build, check=True, capture_output=True, env=env)
        zip_path = os.path.join(out, "asset-collector-%s-win64.zip" % os.environ["COLLECTOR_EXPECTED_VERSION"])
        with zipfile.ZipFile(zip_path) as z:
            z.extract("asset-collector.exe", os.path.join(self.dir, "unpacked"))
        exe = os.path.join(self.dir, "unpacked", "asset-collector.exe")
        verified = subprocess.run(["osslsigncode", "verify", "-CAfile", "sign.pem",
                                   "-TSA-CAfile", os.path.join(tsa_dir, "tsa-ca.pem"), "-in", exe],
                                  cwd=self.dir, capture_output=True, text=True)
        self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
        self.assertIn("Timestamp Server Signature verification: ok", verified.stdout)
        # The build's own .exe is left as it was: only the packaged copy is signed.
        unsigned = subprocess.run(["osslsigncode", "verify", "-CAfile", "sign.pem", "-in", ARGS.tool],
                                  capture_output=True)
        self.assertNotEqual(unsigned.returncode, 0)
        # The password never appears on a command line: the script refuses one.
        refused = subprocess.run(["sh", os.path.join(os.environ["COLLECTOR_SOURCE_DIR"], "scripts", "sign-windows.sh"),
                                  "sign.pfx", "throwaway pass", exe], cwd=self.dir, capture_output=True)
        self.assertEqual(refused.returncode, 2)

    def test_the_zip_holds_the_tool_a_readme_and_the_licence(self):
        build = os.path.dirname(os.path.dirname(ARGS.tool))
        subprocess.run(["cpack", "-G", "ZIP", "-B", self.dir], cwd=build, check=True, capture_output=True)
        name = "asset-collector-%s-win64.zip" % os.environ["COLLECTOR_EXPECTED_VERSION"]
        # Packaged again a second later: the same bytes (the changelog's
        # times, the same order).
        time.sleep(1.1)
        again = os.path.join(self.dir, "again")
        subprocess.run(["cpack", "-G", "ZIP", "-B", again], cwd=build, check=True, capture_output=True)
        with open(os.path.join(self.dir, name), "rb") as first, open(os.path.join(again, name), "rb") as second:
            self.assertEqual(first.read(), second.read())
        with zipfile.ZipFile(os.path.join(self.dir, name)) as z:
            self.assertEqual(sorted(z.namelist()), ["LICENSE.txt", "README.txt", "THIRD-PARTY-NOTICES.txt",
                                                    "asset-collector-task.xml", "asset-collector.exe", "logon.cmd",
                                                    "run-hidden.vbs"])
            self.assertEqual({i.date_time for i in z.infolist()}, {z.infolist()[0].date_time})
            readme = z.read("README.txt")
            licence = z.read("LICENSE.txt")
            notices = z.read("THIRD-PARTY-NOTICES.txt").decode()
            # The logon script byte for byte, as the repository keeps it (GBK).
            with open(os.path.join(os.environ["COLLECTOR_SOURCE_DIR"], "contrib", "windows", "logon.cmd"), "rb") as f:
                self.assertEqual(z.read("logon.cmd"), f.read())
        for part in ("GCC RUNTIME LIBRARY EXCEPTION", "winpthreads", "mingw-w64", "Niels Lohmann", "Lucent Technologies"):
            self.assertIn(part, notices)
        self.assertNotIn("\n", notices.replace("\r\n", ""))
        # The checksums beside the zip are what sha256sum -c reads.
        checked = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=self.dir, capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertIn(name + ": OK", checked.stdout)
        # Notepad on Windows 7 and 8.1 shows LF-only text as one long line.
        self.assertIn(b"\r\n", licence)
        self.assertNotIn(b"\n", licence.replace(b"\r\n", b""))
        self.assertTrue(readme.startswith(b"\xef\xbb\xbf"))
        self.assertNotIn(b"\n", readme.replace(b"\r\n", b""))
        text = readme.decode("utf-8-sig")
        for part in ("Exit status", "Settings", "Running on Windows", "COLLECTOR_CHILD_TIMEOUT", "宁波", "logon.cmd"):
            self.assertIn(part, text)

    def test_the_exe_imports_only_dlls_windows_takes_from_system32(self):
        dump = subprocess.run([ARGS.objdump, "-p", ARGS.tool], capture_output=True, text=True, check=True).stdout
        imports = sorted(line.split(":", 1)[1].strip().lower() for line in dump.splitlines()
                         if line.strip().startswith("DLL Name:"))
        # All of them KnownDLLs, which Windows maps from System32 whatever
        # lies beside the .exe (advapi32: the process token; user32: the
        # console window's visibility).
        self.assertEqual(imports, ["advapi32.dll", "kernel32.dll", "msvcrt.dll", "user32.dll", "ws2_32.dll"])

    def test_a_winhttp_dll_planted_beside_the_tool_is_never_loaded(self):
        plant = os.path.join(self.dir, "plant")
        os.mkdir(plant)
        shutil.copy(ARGS.tool, plant)
        shutil.copy(ARGS.planted_dll, os.path.join(plant, "winhttp.dll"))
        self.answer("dns", b"192.168.0.15\r\n")
        # "n,b": wine takes a native winhttp.dll where the search finds one.
        proc = self.run_exe("NBPC0042", "\\\\NBDC0001", ["-region", "宁波", "-name", "x"], {
            "COLLECTOR_EXTRA_DLLOVERRIDES": "winhttp=n,b", "COLLECTOR_LOG_DAEMON": "127.0.0.1:99999"},
            tool=os.path.join(plant, "asset-collector.exe"), cwd=plant)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "planted.txt")))
        # The double shows the override works: a program that loads it
        # from its own folder does write the marker.
        shutil.copy(os.path.join(ARGS.doubles, "whoami.exe"), plant)
        probe = subprocess.run([ARGS.wine_run, "rundll32.exe", windows_path(os.path.join(plant, "winhttp.dll")) + ",x"],
                               env={**os.environ, "COLLECTOR_EXTRA_DLLOVERRIDES": "winhttp=n,b",
                                    "COLLECTOR_DOUBLE_DIR": windows_path(self.dir)},
                               capture_output=True, timeout=60)
        self.assertTrue(os.path.exists(os.path.join(self.dir, "planted.txt")), probe.stderr)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("--tool", "--launcher", "--import-ca", "--doubles", "--wine-run", "--planted-dll", "--objdump",
                 "--tool-double"):
        parser.add_argument(name, required=True)
    ARGS, rest = parser.parse_known_args()
    for name in ("tool", "launcher", "import_ca", "doubles", "wine_run", "planted_dll", "tool_double"):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    if shutil.which("wine") is None:
        print("skipped: wine is not installed")
        sys.exit(support.SKIP)
    # The first program after a wine server starts leaves services holding
    # its standard output open: let that be a warm-up whose output is a file.
    with tempfile.TemporaryFile() as sink:
        subprocess.run([ARGS.wine_run, "cmd", "/c", "echo", "ready"], stdin=subprocess.DEVNULL, stdout=sink,
                       stderr=sink, timeout=120)
    sys.exit(0 if support.run_tests(rest).wasSuccessful() else 1)


if __name__ == "__main__":
    main()
