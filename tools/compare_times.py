#!/usr/bin/env python3
"""Times shell commands side by side: median wall time of alternating runs.

    tools/compare_times.py [-n RUNS] 'COMMAND A' 'COMMAND B' ...

Each round runs every command once, in turn, with standard output sent to
/dev/null, so that a noisy machine slows all of them alike. Prints each
command's median and its ratio to the first command's median.
"""
import argparse
import statistics
import subprocess
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-n", type=int, default=11, help="rounds (default 11)")
    parser.add_argument("commands", nargs="+")
    args = parser.parse_args()
    times = {c: [] for c in args.commands}
    for _ in range(args.n):
        for command in args.commands:
            start = time.perf_counter()
            subprocess.run(command, shell=True, stdout=subprocess.DEVNULL, check=False)
            times[command].append(time.perf_counter() - start)
    base = statistics.median(times[args.commands[0]])
    for command in args.commands:
        median = statistics.median(times[command])
        print("%10.4f s  x%6.2f  %s" % (median, median / base, command))
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
