#!/usr/bin/env python3
"""Runs the README's batch commands, exactly as written, on a small mirror.

    check_batch.py README TOOL_DIR DATA_DIR EXPECTED_DIR

The mirror holds a real archive entry (pdb1avy.ent.gz), crambin compressed
here, and the truncated crambin fixture. The batch command must end with
status 1 for the damaged entry, write one table whose rows are, entry by
entry in the list's order, the bonds of the tool's classic expected outputs,
and name the damaged entry in the failures file; the query command must
count each entry's i -> i-4 bonds as those bond lines give them.
"""
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

from cli_check import BOND_LINE, bond_fields, read_bytes, report


def shell_blocks(readme):
    return re.findall(r"^```sh\n(.*?)^```", readme, re.S | re.M)


def one_block(blocks, word):
    found = [b for b in blocks if word in b]
    if len(found) != 1:
        sys.exit("README: expected one sh block with %r, found %d" % (word, len(found)))
    return found[0]


def main():
    readme_path, tool_dir, data, expected = sys.argv[1:5]
    with open(readme_path) as f:
        blocks = shell_blocks(f.read())
    batch, query = one_block(blocks, "--files-from"), one_block(blocks, "awk -F")

    def bonds(name, drop_message=False):
        lines = read_bytes(os.path.join(expected, name)).splitlines(True)
        lines = lines[:-1] if drop_message else lines
        return [BOND_LINE.fullmatch(line).groups() for line in lines]

    entries = [  # in the order of the sorted list
        ("mirror/av/pdb1avy.ent.gz", bonds("pdb1avy.txt")),
        ("mirror/cr/pdb1crn.ent.gz", bonds("1crn.txt")),
        ("mirror/cr/pdb9trn.ent.gz", bonds("1crn_truncated.txt", drop_message=True)),
    ]
    wanted_rows = [(name.encode(),) + b for name, found in entries for b in found]
    wanted_counts = "".join("%s %d\n" % (name, sum(int(d) - int(a) == 4 for d, _, a, _ in found))
                            for name, found in entries)
    scratch = tempfile.mkdtemp(prefix="quelltor_batch_")
    failures = []
    try:
        os.makedirs(os.path.join(scratch, "mirror", "av"))
        os.makedirs(os.path.join(scratch, "mirror", "cr"))
        shutil.copy(os.path.join(data, "pdb1avy.ent.gz"),
                    os.path.join(scratch, "mirror", "av", "pdb1avy.ent.gz"))
        with open(os.path.join(scratch, "mirror", "cr", "pdb1crn.ent.gz"), "wb") as f:
            f.write(gzip.compress(read_bytes(os.path.join(data, "1crn.pdb"))))
        shutil.copy(os.path.join(data, "1crn_truncated.pdb.gz"),
                    os.path.join(scratch, "mirror", "cr", "pdb9trn.ent.gz"))
        env = dict(os.environ, PATH=os.path.abspath(tool_dir) + os.pathsep + os.environ["PATH"])

        run = subprocess.run(["sh", "-c", batch], cwd=scratch, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if run.returncode != 1 or run.stdout:
            failures.append("batch command: status %d, expected 1 (one damaged entry)\n%s"
                            % (run.returncode, run.stdout.decode(errors="replace")))
        table = read_bytes(os.path.join(scratch, "hbonds.tsv")).splitlines()
        if not table or not table[0].startswith(b"file\tdonor\t"):
            failures.append("hbonds.tsv has no header line first")
        rows = [bond_fields(row) for row in table[1:]]
        if rows != wanted_rows:
            failures.append("hbonds.tsv: %d rows, not the %d bonds of the entries in order"
                            % (len(rows), len(wanted_rows)))
        logged = read_bytes(os.path.join(scratch, "failures.txt"))
        if logged != b"Error in Reading mirror/cr/pdb9trn.ent.gz\n":
            failures.append("failures.txt holds %r" % logged)

        run = subprocess.run(["sh", "-c", query], cwd=scratch, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if run.stdout.decode() != wanted_counts:
            failures.append("query command printed %r, expected %r" % (run.stdout, wanted_counts))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
