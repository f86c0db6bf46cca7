#!/usr/bin/env python3
"""Runs one command and compares its whole standard output and exit status.

    check_run.py EXPECTED_STDOUT_FILE STATUS [--stdin FILE] [--cwd DIR] -- COMMAND...

An argument @EMPTY@ stands for the empty string, which CMake cannot pass.
The --stdin FILE bytes reach the command through a pipe, as from `zcat x |`;
--stdin @EMPTY@ is an empty pipe. With --cwd the command runs in DIR, so that
a path it prints can be relative.
Standard error must stay empty: the tool writes every message to standard
output. On a mismatch, prints a diff and exits 1.
"""
import difflib
import subprocess
import sys


def main():
    args = sys.argv[1:]
    sep = args.index("--")
    expected_path, status = args[0], int(args[1])
    options = args[2:sep]
    command = ["" if a == "@EMPTY@" else a for a in args[sep + 1:]]
    stdin = subprocess.DEVNULL
    stdin_bytes = None
    cwd = None
    for flag, value in zip(options[::2], options[1::2]):
        if flag == "--stdin":
            stdin = None
            if value == "@EMPTY@":
                stdin_bytes = b""
            else:
                with open(value, "rb") as f:
                    stdin_bytes = f.read()
        elif flag == "--cwd":
            cwd = value
    with open(expected_path, "rb") as f:
        expected = f.read()
    run = subprocess.run(command, stdin=stdin, input=stdin_bytes,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         timeout=600, cwd=cwd)
    failures = []
    if run.returncode != status:
        failures.append("exit status %d, expected %d" % (run.returncode, status))
    if run.stderr:
        failures.append("standard error not empty: %r" % run.stderr[:500])
    if run.stdout != expected:
        diff = difflib.unified_diff(
            expected.decode("latin-1").splitlines(True),
            run.stdout.decode("latin-1").splitlines(True),
            "expected", "actual")
        failures.append("standard output differs:\n" + "".join(list(diff)[:80]))
    if failures:
        print("command:", " ".join(command))
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
