#!/usr/bin/env python3
"""Renders a man page and fails on any warning.

    check_man_page.py GROFF MAN PAGE

groff with every warning on (-ww) and no output (-z), then man -l as a user
would run it, with man's warnings passed on to groff.
"""
import os
import subprocess
import sys


def main():
    groff, man, page = sys.argv[1:4]
    env = dict(os.environ, MANPAGER="cat", PAGER="cat", MANWIDTH="80", LC_ALL="C.UTF-8")
    checks = [
        [groff, "-man", "-ww", "-z", page],
        [man, "--warnings=all", "-l", page],
    ]
    for command in checks:
        run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        if run.returncode != 0 or run.stderr:
            print("command:", " ".join(command))
            print("status %d, warnings:\n%s" % (run.returncode, run.stderr.decode(errors="replace")))
            return 1
    if b"SYNOPSIS" not in run.stdout or b"EXIT STATUS" not in run.stdout:
        print("man -l rendered no SYNOPSIS or EXIT STATUS section")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
