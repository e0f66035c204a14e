#!/usr/bin/env python3
"""Times two commands against each other, alternating them (A B B A, ...) so
that a machine that slows down or speeds up during the run weighs on both
alike. Prints one Markdown row: the mean and median of each, their ratio
(first / second), and a 95 % bootstrap interval of the ratio of means.

    alternate.py RUNS 'COMMAND A' 'COMMAND B'

Each command is split like a shell would split it (no expansion) and run
with its output thrown away; a command that fails stops the run.
"""
import random
import shlex
import statistics
import subprocess
import sys
import time


def run_once(argv):
    start = time.perf_counter_ns()
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    elapsed = (time.perf_counter_ns() - start) / 1e6
    if done.returncode != 0:
        sys.exit("%s exited with %d" % (argv[0], done.returncode))
    return elapsed


def main():
    runs = int(sys.argv[1])
    commands = [shlex.split(sys.argv[2]), shlex.split(sys.argv[3])]
    for argv in commands * 3:  # warm the caches
        run_once(argv)
    times = [[], []]
    for i in range(runs):
        order = (0, 1) if i % 2 == 0 else (1, 0)
        for k in order:
            times[k].append(run_once(commands[k]))
    a, b = times
    rng = random.Random(1)
    ratios = sorted(statistics.fmean(rng.choices(a, k=runs)) / statistics.fmean(rng.choices(b, k=runs))
                    for _ in range(2000))
    print("%.2f ± %.2f | %.2f | %.2f ± %.2f | %.2f | %.3f | %.3f | %.3f–%.3f" % (
        statistics.fmean(a), statistics.stdev(a), statistics.median(a),
        statistics.fmean(b), statistics.stdev(b), statistics.median(b),
        statistics.fmean(a) / statistics.fmean(b), statistics.median(a) / statistics.median(b),
        ratios[50], ratios[1949]))


if __name__ == "__main__":
    main()
