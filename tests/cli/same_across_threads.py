#!/usr/bin/env python3
"""The same output for every number of search threads.

    same_across_threads.py TOOL REPO_DIR SCRATCH_DIR

Writes two structures large enough for the search to use worker threads
(more than two blocks of hydrogens): crambin tiled to 60,000 atoms, and
ubiquitin's ATOM records as 60 models on the same coordinates, where every
hydrogen sees the acceptors of all 60 models and blocks overflow the bonds a
worker may hold. Runs TOOL on each with QUELLTOR_THREADS set to 1 (the calling
thread alone), unset, 3, 64 and to values that are ignored ("0", "abc", "");
every run must give the bytes and status of the first, with an empty
standard error.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from cli_check import report, superposed_models

SETTINGS = ["1", None, "3", "64", "0", "abc", ""]


def run(tool, path, threads):
    env = dict(os.environ)
    env.pop("QUELLTOR_THREADS", None)
    if threads is not None:
        env["QUELLTOR_THREADS"] = threads
    return subprocess.run([tool, path], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def main():
    tool, repo, scratch = sys.argv[1:4]
    os.makedirs(scratch, exist_ok=True)
    work = tempfile.mkdtemp(prefix="threads_", dir=scratch)
    failures = []
    try:
        tiled = os.path.join(work, "tiled.pdb")
        subprocess.run([sys.executable, os.path.join(repo, "tools", "tile_structure.py"),
                        os.path.join(repo, "data", "1crn.pdb"), "60000", tiled], check=True)
        models = superposed_models(os.path.join(repo, "tests", "data", "1ubq.pdb"), 60,
                                   os.path.join(work, "models.pdb"))
        for path, least_lines in ((tiled, 1000), (models, 100000)):
            first = run(tool, path, SETTINGS[0])
            lines = first.stdout.count(b"\n")
            if first.returncode != 0 or lines < least_lines:
                failures.append("%s: status %d and %d lines with one thread" % (
                    os.path.basename(path), first.returncode, lines))
            for threads in SETTINGS:
                other = run(tool, path, threads)
                what = "%s with QUELLTOR_THREADS=%r" % (os.path.basename(path), threads)
                if other.stderr:
                    failures.append("%s: standard error %r" % (what, other.stderr[:200]))
                if (other.returncode, other.stdout) != (first.returncode, first.stdout):
                    failures.append("%s: output or status differs from one thread" % what)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
