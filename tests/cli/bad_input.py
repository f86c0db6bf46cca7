#!/usr/bin/env python3
"""Bad inputs that cannot be committed as files, made at test time.

    bad_input.py CASE TOOL EXPECTED_FILE STATUS SCRATCH_DIR [--source FILE]
                 [--measure PEAK_MEMORY] [--peak-limit-mb MB]

Runs TOOL on the input of CASE, made in a fresh folder under SCRATCH_DIR
(the build tree) and removed afterwards, and requires its whole standard
output to equal EXPECTED_FILE, its exit status STATUS and its standard error
to stay empty. The paths given to the tool are relative, run beside the
input, so that messages naming them do not depend on the build folder.

Cases:
  unreadable       a copy of FILE (--source) without read permission. Root reads every file
                   whatever its mode, so as root (as CI runs) the case
                   cannot be made and the test skips itself (exit 77).
  fifo             a named pipe whose writer sends FILE (--source) and closes.
  fifo_empty       a named pipe whose writer closes without writing.
  single_line      a 200 MB file that is one single line without a line
                   feed, beginning as an ATOM record; the tool's peak memory
                   (its maximum resident set, taken by the peak_memory helper
                   given with --measure) must stay under 50 MB, or the
                   --peak-limit-mb given.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading

SKIP = 77
SINGLE_LINE_BYTES = 200 * 1000 * 1000
PEAK_LIMIT_KB = 50 * 1024


def run(tool, path, cwd, measure=None):
    """Exit status, standard output, standard error and, through the
    peak_memory helper if given, the tool's own peak RSS in KiB."""
    with tempfile.TemporaryFile(dir=cwd) as out, tempfile.TemporaryFile(dir=cwd) as err:
        command = [tool, path]
        peak_file = os.path.join(cwd, "peak_kib.txt")
        if measure:
            command = [measure, peak_file] + command
        code = subprocess.call(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                               cwd=cwd)
        out.seek(0)
        err.seek(0)
        peak_kb = None
        if measure:
            with open(peak_file) as f:
                peak_kb = int(f.read())
        return code, out.read(), err.read(), peak_kb


def feed_fifo(path, data):
    # Opening for writing waits for the tool to open the other end.
    with open(path, "wb") as fifo:
        fifo.write(data)


def main():
    case, tool, expected_path, status, scratch = sys.argv[1:6]
    source = sys.argv[sys.argv.index("--source") + 1] if "--source" in sys.argv else None
    measure = sys.argv[sys.argv.index("--measure") + 1] if "--measure" in sys.argv else None
    peak_limit_kb = PEAK_LIMIT_KB
    if "--peak-limit-mb" in sys.argv:
        peak_limit_kb = int(sys.argv[sys.argv.index("--peak-limit-mb") + 1]) * 1024
    status = int(status)
    tool = os.path.abspath(tool)
    with open(expected_path, "rb") as f:
        expected = f.read()
    os.makedirs(scratch, exist_ok=True)
    work = tempfile.mkdtemp(prefix="bad_input_%s_" % case, dir=scratch)
    writer = None
    try:
        if case == "unreadable":
            if os.geteuid() == 0:
                print("skipped: run as root, which reads a file of any mode")
                return SKIP
            path = "unreadable.pdb"
            shutil.copy(source, os.path.join(work, path))
            os.chmod(os.path.join(work, path), 0)
        elif case in ("fifo", "fifo_empty"):
            path = "structure.fifo"
            os.mkfifo(os.path.join(work, path))
            data = b""
            if case == "fifo":
                with open(source, "rb") as f:
                    data = f.read()
            writer = threading.Thread(target=feed_fifo, args=(os.path.join(work, path), data),
                                      daemon=True)
            writer.start()
        elif case == "single_line":
            path = "single_line.pdb"
            head = b"ATOM      1  N   ALA A   1       0.000   0.000   0.000  1.00  0.00"
            chunk = b"x" * (1 << 20)
            with open(os.path.join(work, path), "wb") as f:
                f.write(head)
                left = SINGLE_LINE_BYTES - len(head)
                while left > 0:
                    f.write(chunk[:left])
                    left -= min(left, len(chunk))
        else:
            print("unknown case", case)
            return 2

        code, out, err, peak_kb = run(tool, path, work,
                                      measure if case == "single_line" else None)
        if writer:
            writer.join(timeout=60)
        failures = []
        if code != status:
            failures.append("exit status %d, expected %d" % (code, status))
        if err:
            failures.append("standard error not empty: %r" % err[:500])
        if out != expected:
            failures.append("standard output %r, expected %r" % (out[:500], expected[:500]))
        if case == "single_line" and peak_kb is None:
            failures.append("no peak memory: give --measure")
        elif case == "single_line":
            print("peak resident memory: %.1f MB for a %d MB line" % (
                peak_kb / 1024, SINGLE_LINE_BYTES // 1000000))
            if peak_kb > peak_limit_kb:
                failures.append("peak memory %d KiB above %d KiB" % (peak_kb, peak_limit_kb))
        if failures:
            print("case %s:\n%s" % (case, "\n".join(failures)))
            return 1
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
