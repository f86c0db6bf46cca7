#!/usr/bin/env python3
"""Runs the README's batch commands, exactly as written, on a small mirror.

    check_batch.py README TOOL_DIR DATA_DIR EXPECTED_DIR

The mirror holds a real archive entry (pdb1avy.ent.gz), crambin compressed
here, and the truncated crambin fixture. The batch command must write the
bond file of each, end with xargs' status 123 for the one failed run, and the
README's listing command must name exactly that entry's file.
"""
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile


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
    batch, listing = one_block(blocks, "xargs"), one_block(blocks, "grep -l")

    def read(path):
        with open(path, "rb") as f:
            return f.read()

    truncated_lines = read(os.path.join(expected, "1crn_truncated.txt")).splitlines(True)
    wanted = {
        "pdb1avy.txt": read(os.path.join(expected, "pdb1avy.txt")),
        "pdb1crn.txt": read(os.path.join(expected, "1crn.txt")),
        "pdb9trn.txt": b"".join(truncated_lines[:-1])
                       + b"Error in Reading mirror/cr/pdb9trn.ent.gz\n",
    }
    scratch = tempfile.mkdtemp(prefix="quelltor_batch_")
    try:
        os.makedirs(os.path.join(scratch, "mirror", "av"))
        os.makedirs(os.path.join(scratch, "mirror", "cr"))
        shutil.copy(os.path.join(data, "pdb1avy.ent.gz"),
                    os.path.join(scratch, "mirror", "av", "pdb1avy.ent.gz"))
        with open(os.path.join(scratch, "mirror", "cr", "pdb1crn.ent.gz"), "wb") as f:
            f.write(gzip.compress(read(os.path.join(data, "1crn.pdb"))))
        shutil.copy(os.path.join(data, "1crn_truncated.pdb.gz"),
                    os.path.join(scratch, "mirror", "cr", "pdb9trn.ent.gz"))
        env = dict(os.environ, PATH=os.path.abspath(tool_dir) + os.pathsep + os.environ["PATH"])

        run = subprocess.run(["sh", "-c", batch], cwd=scratch, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        failures = []
        if run.returncode != 123:
            failures.append("batch command: status %d, expected 123 (one failed run)\n%s"
                            % (run.returncode, run.stdout.decode(errors="replace")))
        written = sorted(os.listdir(os.path.join(scratch, "hbonds")))
        if written != sorted(wanted):
            failures.append("bond files %s, expected %s" % (written, sorted(wanted)))
        for name, content in wanted.items():
            path = os.path.join(scratch, "hbonds", name)
            if os.path.exists(path) and read(path) != content:
                failures.append(name + " differs from its expected output")

        run = subprocess.run(["sh", "-c", listing], cwd=scratch, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if run.stdout != b"hbonds/pdb9trn.txt\n":
            failures.append("listing command printed %r" % run.stdout)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
