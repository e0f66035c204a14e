#!/usr/bin/env python3
"""The macOS launchd agent reads back as launchd reads it (plistlib): its
label, the tool's path and its three options, a run at login and a daily
one, every endpoint setting in EnvironmentVariables, a PATH with /usr/sbin
(where macOS's arp is), and its output to a log file.

  tests/package/check_launch_agent.py contrib/macos/com.tavrin.asset-collector.plist
"""
import plistlib
import sys


def main():
    path = sys.argv[1]
    with open(path, "rb") as f:
        agent = plistlib.load(f)
    problems = []

    def expect(what, ok):
        if not ok:
            problems.append(what)

    expect("Label", agent.get("Label") == "com.tavrin.asset-collector")
    args = agent.get("ProgramArguments", [])
    expect("ProgramArguments start with the tool", args[:1] == ["/usr/local/bin/asset-collector"])
    for option in ("-region", "-dept", "-name"):
        expect("ProgramArguments give %s a value" % option,
               option in args and args.index(option) + 1 < len(args) and not args[args.index(option) + 1].startswith("-"))
    expect("RunAtLoad", agent.get("RunAtLoad") is True)
    calendar = agent.get("StartCalendarInterval", {})
    expect("StartCalendarInterval once a day", isinstance(calendar, dict) and "Hour" in calendar and "Day" not in calendar)
    env = agent.get("EnvironmentVariables", {})
    for name in ("COLLECTOR_LOG_DAEMON", "COLLECTOR_OFFDOMAIN_LOG_DAEMON", "COLLECTOR_WXWORK_CORPID",
                 "COLLECTOR_WXWORK_CORPSECRET"):
        expect("EnvironmentVariables set %s" % name, bool(env.get(name)))
    expect("PATH holds /usr/sbin", "/usr/sbin" in env.get("PATH", "").split(":"))
    for key in ("StandardOutPath", "StandardErrorPath"):
        expect("%s is an absolute file" % key, agent.get(key, "").startswith("/"))
    for problem in problems:
        print("check_launch_agent: %s: %s" % (path, problem))
    if not problems:
        print("check_launch_agent: %s: %d keys as launchd reads them" % (path, len(agent)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
