#!/usr/bin/env python3
"""The command line of the built tool: every option rule, byte for byte on
standard output and standard error, with its exit status."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import support  # noqa: E402

MISSING_REGION = "地区信息未输入\n具体参数 --region=宁波\n有效值:宁波、郑州\n".encode()
MISSING_NAME = "姓名未输入\n具体参数 --name=xxx\n".encode()


def usage(program):
    return ("Usage of %s:\n"
            "  -dept string\n    \t部门信息，有效值:人事部门、培训部门、产品部门、技术部门\n"
            "  -name string\n    \t姓名\n"
            "  -region string\n    \t地区信息，有效值:宁波、郑州\n" % program).encode()


# args, stdout after the banner, stderr (None: the usage listing after an
# error line, given as text), exit status as a POSIX shell sees it.
HELP = object()
CASES = [
    ("no arguments", [], MISSING_REGION, b"", 255),
    ("region without name", ["-region=郑州"], MISSING_NAME, b"", 255),
    ("name without region", ["-name", "x"], MISSING_REGION, b"", 255),
    ("unlisted region accepted", ["-region", "上海", "-name", "x"], b"[]\n", b"", 0),
    ("either order, dept omitted", ["-name", "x", "-region", "郑州"], b"[]\n", b"", 0),
    ("double hyphens and =", ["--region=郑州", "--name", "x", "--dept=技术部门"], b"[]\n", b"", 0),
    ("-h", ["-h"], b"", HELP, 0),
    ("-help", ["-help"], b"", HELP, 0),
    ("--help", ["--help"], b"", HELP, 0),
    ("--h", ["--h"], b"", HELP, 0),
    ("help with a value", ["-help=1"], b"", HELP, 0),
    ("help after options", ["-region", "r", "-h"], b"", HELP, 0),
    ("undefined flag", ["-foo"], b"", "flag provided but not defined: -foo", 2),
    ("undefined after valid", ["-region", "r", "--foo=bar"], b"", "flag provided but not defined: -foo", 2),
    ("three hyphens", ["---x"], b"", "bad flag syntax: ---x", 2),
    ("empty name before =", ["-=x"], b"", "bad flag syntax: -=x", 2),
    ("missing value", ["-region", "r", "-name"], b"", "flag needs an argument: -name", 2),
    ("value taken whatever it is", ["-region", "-name"], MISSING_NAME, b"", 255),
    ("empty value is a value", ["-region=", "-name", "x"], MISSING_REGION, b"", 255),
    ("double hyphen ends options", ["-region", "r", "-name", "x", "--", "-foo"], b"[]\n", b"", 0),
    ("double hyphen before all", ["--", "-region", "r"], MISSING_REGION, b"", 255),
    ("non-option stops parsing", ["-region", "r", "stop", "-name", "x"], MISSING_NAME, b"", 255),
    ("single hyphen stops parsing", ["-region", "r", "-", "-foo"], MISSING_NAME, b"", 255),
    ("repeated option keeps the last", ["-name", "a", "-name", "b", "-region", "r"], b"[]\n", b"", 0),
    ("value with =", ["-name=a=b", "-region", "r"], b"[]\n", b"", 0),
]


class Options(unittest.TestCase):
    def test_table(self):
        for what, args, out, err, status in CASES:
            with self.subTest(what):
                proc = support.run_tool(args, env=support.tool_env())
                self.assertEqual(proc.returncode, status)
                self.assertEqual(proc.stdout, support.BANNER + out)
                if err is HELP:
                    self.assertEqual(proc.stderr, usage(support.TOOL))
                elif isinstance(err, str):
                    self.assertEqual(proc.stderr, (err + "\n").encode() + usage(support.TOOL))
                else:
                    self.assertEqual(proc.stderr, err)

    def test_usage_names_the_program_as_invoked(self):
        proc = support.run_tool(["-h"], env=support.tool_env(), cwd=os.path.dirname(support.TOOL),
                                argv0="./" + os.path.basename(support.TOOL))
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stderr, usage("./asset-collector"))

    def test_banner_and_settings_from_the_environment(self):
        # The project address is a build-time setting; a log daemon override
        # does not change what the user sees.
        proc = support.run_tool(["-region", "r", "-name", "x"],
                                env=support.tool_env({"COLLECTOR_LOG_DAEMON": "127.0.0.1:7"}))
        self.assertEqual(proc.stdout, support.BANNER + b"[]\n")


if __name__ == "__main__":
    support.main()
