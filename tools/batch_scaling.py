#!/usr/bin/env python3
"""Times one batch run of the tool at several thread counts, side by side.

    batch_scaling.py [--tool build/quelltor] [--threads 1,2,4,8] [--runs 7]
                     [--format tsv] [--repeat K] FILE...

Runs `TOOL --format=F --threads=N --no-progress --files-from=LIST >
/dev/null` for each N in turn, round after round (so that the machine's
other load falls on every count alike), with LIST naming the FILEs K times
over. Every run must end with the status and standard output of the first
(checked once, on a run to a pipe); after these, one warm-up round is left
out of the timings. Prints a Markdown table of the medians and their ratios
to one thread. Standard library only.
"""
import argparse
import os
import subprocess
import sys
import tempfile

from bench_table import alternate


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", default="build/quelltor")
    parser.add_argument("--threads", default="1,2,4,8")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--format", default="tsv")
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    counts = [int(t) for t in args.threads.split(",")]
    with tempfile.NamedTemporaryFile("w", prefix="quelltor_list_", delete=False) as listing:
        for _ in range(args.repeat):
            for path in args.files:
                listing.write(os.path.abspath(path) + "\n")
    try:
        def command(threads):
            return [args.tool, "--format=" + args.format, "--threads=%d" % threads,
                    "--no-progress", "--files-from=" + listing.name]

        reference = None
        for threads in counts:
            run = subprocess.run(command(threads), stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
            if reference is None:
                reference = (run.returncode, run.stdout)
            elif (run.returncode, run.stdout) != reference:
                sys.exit("%d threads: output or status differs from %d" % (threads, counts[0]))
        medians = alternate({t: command(t) for t in counts}, args.runs)
    finally:
        os.unlink(listing.name)
    inputs = len(args.files) * args.repeat
    print("%d inputs, %.1f MB of output per run, --format=%s, median of %d runs each, "
          "alternately:\n" % (inputs, len(reference[1]) / 1e6, args.format, args.runs))
    print("| threads | median s | speed-up over 1 thread | per thread |")
    print("|---:|---:|---:|---:|")
    base = medians[counts[0]]
    for threads in counts:
        median = medians[threads]
        print("| %d | %.3f | %.2f | %.2f |" % (threads, median, base / median,
                                              base / median / threads * counts[0]))


if __name__ == "__main__":
    main()
