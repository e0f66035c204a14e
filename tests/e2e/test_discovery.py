#!/usr/bin/env python3
"""The whole job on a real test host: a network namespace holding
192.168.0.15/24 and 10.0.0.2/24 on veth pairs, a UDP receiver on its
loopback, and the built tool run inside it."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import support  # noqa: E402

ARP_LINE = "arp 192.168.0.15 | awk '{print $4}'"


class Discovery(support.TestHostCase):
    ADDRESSES = ["192.168.0.15/24", "10.0.0.2/24"]

    def setUp(self):
        super().setUp()
        self.sink = support.UdpSink(self.dir, netns=self.host.name)
        self.addCleanup(self.sink.stop)

    def run_here(self, args, extra=None, path_front=None):
        env = support.tool_env({"COLLECTOR_OFFDOMAIN_LOG_DAEMON": self.sink.endpoint,
                                "COMPUTERNAME": "NBPC0042", **(extra or {})}, path_front=path_front)
        return support.run_tool(args, env=env, netns=self.host.name)

    def test_ningbo_prints_the_address_and_its_interface_mac(self):
        proc = self.run_here(["-region", "宁波", "-name", "张三", "-dept", "技术部门"])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        mac = self.host.macs["192.168.0.15"]
        self.assertEqual(proc.stdout, support.BANNER + ("192.168.0.15\n[%s]\n" % mac).encode())
        self.assertEqual(proc.stderr, b"")
        records = self.sink.records()
        self.assertEqual(len(records), 1)
        self.assertEqual(records[0]["MsgType"], "CMD")
        self.assertEqual(records[0]["Level"], "info")
        self.assertEqual(records[0]["Message"], ARP_LINE)
        self.assertEqual(records[0]["_Host"], "NBPC0042")

    def test_other_regions_retain_no_address(self):
        proc = self.run_here(["-region", "郑州", "-name", "x"])
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stdout, support.BANNER + b"[]\n")
        self.assertEqual(self.sink.records(), [])

    def test_an_empty_computer_name_becomes_the_first_address(self):
        proc = self.run_here(["-region", "宁波", "-name", "x"], extra={"COMPUTERNAME": None})
        self.assertEqual(proc.returncode, 0)
        records = self.sink.records()
        self.assertEqual([r["_Host"] for r in records], ["192.168.0.15"])

    def test_a_macos_style_arp_answer_is_used_as_it_is(self):
        doubles = support.write_double(self.dir, "arp",
                                       "echo '? ('\"$1\"') at 0:1c:42:a:b:c on en0 permanent [ethernet]'\n")
        proc = self.run_here(["-region", "宁波", "-name", "x"], path_front=doubles)
        self.assertEqual(proc.stdout, support.BANNER + b"192.168.0.15\n[0:1c:42:a:b:c]\n")

    def test_without_arp_the_interface_mac_is_used(self):
        # Only awk on PATH: the shell reports arp missing and awk prints nothing.
        doubles = os.path.join(self.dir, "bin")
        os.mkdir(doubles)
        os.symlink("/usr/bin/awk", os.path.join(doubles, "awk"))
        env = support.tool_env({"COLLECTOR_OFFDOMAIN_LOG_DAEMON": self.sink.endpoint, "PATH": doubles})
        proc = support.run_tool(["-region", "宁波", "-name", "x"], env=env, netns=self.host.name)
        mac = self.host.macs["192.168.0.15"]
        self.assertEqual(proc.stdout, support.BANNER + ("192.168.0.15\n[%s]\n" % mac).encode())
        self.assertEqual([r["Message"] for r in self.sink.records()], [ARP_LINE])

    def test_a_failing_pipeline_gives_an_empty_entry(self):
        doubles = support.write_double(self.dir, "awk", "echo 'awk broke' >&2\nexit 1\n")
        proc = self.run_here(["-region", "宁波", "-name", "x"], path_front=doubles)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stdout, support.BANNER + b"192.168.0.15\n[]\n")
        records = self.sink.records()
        self.assertEqual([(r["Level"], r["MsgType"], r["Message"]) for r in records],
                         [("info", "CMD", ARP_LINE), ("error", "CombinedOutput", "exit status 1")])


class Aliases(support.TestHostCase):
    """A plain address and a labelled alias on one device, and an address on
    a second device, which also holds an IPv4-mapped IPv6 address: every
    address gets the MAC of the device holding it."""
    ADDRESSES = ["192.168.0.15/24", "192.168.0.88/24"]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.host.ip("addr", "add", "192.168.0.77/24", "dev", "veth0", "label", "veth0:7")
        cls.host.ip("-6", "addr", "add", "::ffff:192.168.0.99/128", "dev", "veth1", "nodad")

    def test_a_labelled_alias_gets_the_mac_of_its_device(self):
        sink = support.UdpSink(self.dir, netns=self.host.name)
        self.addCleanup(sink.stop)
        env = support.tool_env({"COLLECTOR_OFFDOMAIN_LOG_DAEMON": sink.endpoint})
        proc = support.run_tool(["-region", "宁波", "-name", "x"], env=env, netns=self.host.name)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        first, second = self.host.macs["192.168.0.15"], self.host.macs["192.168.0.88"]
        self.assertNotEqual(first, second)
        self.assertEqual(proc.stdout, support.BANNER + (
            "192.168.0.15\n192.168.0.77\n192.168.0.88\n192.168.0.99\n[%s %s %s %s]\n"
            % (first, first, second, second)).encode())
        self.assertEqual(len(sink.records()), 4)


if __name__ == "__main__":
    support.main()
