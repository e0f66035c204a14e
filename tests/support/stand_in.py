#!/usr/bin/env python3
"""Starts or stops the WXWork stand-in shared by a test run (a ctest
fixture), in DIR.

    stand_in.py start DIR   starts tests/support/wx_server.py in DIR, in the
                            background, and returns once it listens
    stand_in.py stop DIR    stops it and removes DIR
"""
import os
import shutil
import signal
import subprocess
import sys
import time


def main():
    action, directory = sys.argv[1], os.path.abspath(sys.argv[2])
    pid_file = os.path.join(directory, "pid")
    if action == "stop":
        try:
            with open(pid_file) as f:
                os.kill(int(f.read()), signal.SIGTERM)
        except (OSError, ValueError):
            pass
        shutil.rmtree(directory, ignore_errors=True)
        return 0
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    server = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "wx_server.py"),
                               directory], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    with open(pid_file, "w") as f:
        f.write(str(server.pid))
    deadline = time.monotonic() + 30
    while not os.path.exists(os.path.join(directory, "port")):
        if server.poll() is not None or time.monotonic() > deadline:
            print("the HTTPS stand-in did not start", file=sys.stderr)
            return 1
        time.sleep(0.05)
    return 0


if __name__ == "__main__":
    sys.exit(main())
