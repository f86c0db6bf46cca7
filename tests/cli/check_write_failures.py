#!/usr/bin/env python3
"""Standard output that cannot be written, in both modes.

    check_write_failures.py TOOL DATA_DIR

With standard output on /dev/full every run must end with status 1 and
exactly "Error in Writing standard output: No space left on device" on
standard error, whatever it was writing: bond lines (a few, or megabytes
that fill the buffer many times), a message, the usage text, rows of any
format. A pipe closed by its reader (`| head`) ends the run by SIGPIPE as
before, without a word; where SIGPIPE is ignored, the failed write is
reported like any other ("Broken pipe", status 1).
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

from cli_check import report, superposed_models

FULL = b"Error in Writing standard output: No space left on device\n"


def to_full(tool, args, cwd):
    with open("/dev/full", "wb") as full:
        return subprocess.run([tool] + args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=full,
                              stderr=subprocess.PIPE, timeout=300)


def closed_early(tool, args, cwd, ignore_sigpipe):
    """Reads a little of the output, then closes the pipe."""
    def ignore():
        signal.signal(signal.SIGPIPE, signal.SIG_IGN)
    process = subprocess.Popen([tool] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               preexec_fn=ignore if ignore_sigpipe else None)
    process.stdout.read(100)
    process.stdout.close()
    err = process.stderr.read()
    process.wait(timeout=300)
    return process.returncode, err


def main():
    tool, data = sys.argv[1:3]
    scratch = tempfile.mkdtemp(prefix="quelltor_full_")
    failures = []
    try:
        # Ubiquitin as 30 superposed models: some 3 MB of bond lines.
        big = superposed_models(os.path.join(data, "1ubq.pdb"), 30,
                                os.path.join(scratch, "models.pdb"))
        cases = [
            [], ["-h"], ["worked_example.pdb"], [big], ["/nonexistent/quelltor/x.pdb"],
            ["1crn_truncated.pdb.gz"], ["angle_fault.pdb"],
            ["--help"], ["--version"],
            ["--format=text", "worked_example.pdb"], ["--format=tsv", "worked_example.pdb"],
            ["--format=jsonl", "worked_example.pdb"], ["--format=svg", "worked_example.pdb"],
            ["--format=tsv", big], ["--format=jsonl", "1crn.pdb", "1ubq.pdb", "pdb1avy.ent.gz"],
            # The header cannot be written before the message of the missing file.
            ["--format=tsv", "/nonexistent/quelltor/x.pdb"],
        ]
        for args in cases:
            run = to_full(tool, args, data)
            if (run.returncode, run.stderr) != (1, FULL):
                failures.append("quelltor %s > /dev/full: status %d, standard error %r"
                                % (" ".join(args), run.returncode, run.stderr[:300]))
        for args in ([big], ["--format=tsv", big, big]):
            status, err = closed_early(tool, args, data, ignore_sigpipe=False)
            if (status, err) != (-signal.SIGPIPE, b""):
                failures.append("quelltor %s | head: status %d, standard error %r"
                                % (" ".join(args), status, err[:300]))
            status, err = closed_early(tool, args, data, ignore_sigpipe=True)
            if (status, err) != (1, b"Error in Writing standard output: Broken pipe\n"):
                failures.append("quelltor %s | head, SIGPIPE ignored: status %d, standard error %r"
                                % (" ".join(args), status, err[:300]))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
