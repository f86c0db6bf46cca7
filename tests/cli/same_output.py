#!/usr/bin/env python3
"""Runs the tool on two files and requires the same standard output and status.

    same_output.py TOOL FILE_A FILE_B

Standard error must stay empty. On a difference, prints a diff and exits 1.
"""
import difflib
import subprocess
import sys

from cli_check import report


def run(tool, path):
    return subprocess.run([tool, path], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=600)


def main():
    tool, a, b = sys.argv[1:4]
    ra, rb = run(tool, a), run(tool, b)
    failures = []
    if ra.returncode != rb.returncode:
        failures.append("exit status %d and %d" % (ra.returncode, rb.returncode))
    if ra.stderr or rb.stderr:
        failures.append("standard error not empty")
    if ra.stdout != rb.stdout:
        diff = difflib.unified_diff(ra.stdout.decode("latin-1").splitlines(True),
                                    rb.stdout.decode("latin-1").splitlines(True), a, b)
        failures.append("standard output differs:\n" + "".join(list(diff)[:80]))
    if not ra.stdout:
        failures.append("no output at all: nothing was compared")
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
