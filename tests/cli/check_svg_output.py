#!/usr/bin/env python3
"""`quelltor --format=svg FILE` writes the bond map of FILE and nothing else.

    check_svg_output.py TOOL WRITE_BOND_MAP DATA_DIR SCRATCH_DIR

The picture itself is checked where it is drawn (tests/report/); here the
driver must write exactly the document that the library's BondMapSvg gives
for the file under its name (write_bond_map writes it to a file), with
status 0 and nothing on standard error; after a read failure the picture of
what was read and the message on standard error, status 1; for a file that
cannot be opened no picture at all.
"""
import os
import subprocess
import sys

from cli_check import report


def main():
    tool, writer, data, scratch = [os.path.abspath(a) for a in sys.argv[1:5]]
    os.makedirs(scratch, exist_ok=True)
    failures = []
    cases = [("1ubq.pdb", 0, b""), ("2beg_two_chains.pdb", 0, b""),
             ("1crn_truncated.pdb.gz", 1, b"Error in Reading 1crn_truncated.pdb.gz\n")]
    for name, status, err in cases:
        picture = os.path.join(scratch, name + ".svg")
        subprocess.run([writer, name, picture, name], cwd=data, check=True)
        with open(picture, "rb") as f:
            expected = f.read()
        run = subprocess.run([tool, "--format=svg", name], cwd=data, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        if (run.returncode, run.stderr) != (status, err) or run.stdout != expected:
            failures.append("%s: status %d, standard error %r, %d bytes of %d expected" % (
                name, run.returncode, run.stderr, len(run.stdout), len(expected)))
    run = subprocess.run([tool, "--format=svg", "missing.pdb"], cwd=data, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    if (run.returncode, run.stdout, run.stderr) != (1, b"", b"Error in Opening missing.pdb\n"):
        failures.append("missing.pdb: status %d, %r, %r" % (run.returncode, run.stdout[:100],
                                                           run.stderr))
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
