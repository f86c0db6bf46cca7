#!/usr/bin/env python3
"""Runs two builds of the tool on the same inputs and compares what they give.

    tools/compare_outputs.py OLD NEW [--list LIST] [--args "..."]... INPUT...

For every input and every argument form (by default the classic form
`quelltor FILE` and option mode in text, tsv, jsonl and svg), the standard
output, the standard error and the exit status of OLD and NEW must be the
same, byte for byte; an input given as "-" is read from standard input
(--stdin FILE names what to feed). With --list, the batch over that list of
paths (--files-from) is compared in every option-mode format as well.
Prints one line per difference and a summary; exits 1 when anything
differed. Standard library only.
"""
import argparse
import subprocess
import sys

DEFAULT_FORMS = ["", "--format=text", "--format=tsv", "--format=jsonl", "--format=svg"]


def run(binary, args, stdin_path):
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    try:
        done = subprocess.run([binary] + args, stdin=stdin, capture_output=True)
    finally:
        if stdin_path:
            stdin.close()
    return done.returncode, done.stdout, done.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("inputs", nargs="*")
    parser.add_argument("--form", action="append", dest="forms",
                        help="an argument form (options before the input); repeatable")
    parser.add_argument("--stdin", action="append", default=[],
                        help="a file fed on standard input to each form with input -")
    parser.add_argument("--list", action="append", default=[],
                        help="a list of inputs for the batch (--files-from)")
    options = parser.parse_args()
    forms = options.forms or DEFAULT_FORMS
    cases = []
    for path in options.inputs:
        for form in forms:
            cases.append((form.split() + [path], None))
    for path in options.stdin:
        for form in forms:
            cases.append((form.split() + ["-"], path))
    for listing in options.list:
        for form in forms:
            if form and "svg" not in form:
                cases.append((form.split() + ["--files-from=" + listing], None))
    differ = 0
    for args, stdin in cases:
        old = run(options.old, args, stdin)
        new = run(options.new, args, stdin)
        if old != new:
            differ += 1
            what = [name for name, a, b in zip(("status", "stdout", "stderr"), old, new) if a != b]
            print("DIFFERS (%s): %s%s" % (", ".join(what), " ".join(args),
                                         " < " + stdin if stdin else ""))
    print("%d cases, %d differ" % (len(cases), differ))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
