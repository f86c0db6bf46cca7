"""What the end-to-end scripts beside this file share: running the tool,
reading its bond lines and rows, writing a large input, reporting failures.

The scripts run as `python3 tests/cli/NAME.py`, so this folder is first on
their import path.
"""
import re
import subprocess

# A bond line of text output: donor, its resSeq, acceptor, its resSeq.
BOND_LINE = re.compile(rb"hydrogen bond between: N of (-?\d+) \(seq (-?\d+) \) "
                       rb"and O of (-?\d+) \(seq (-?\d+) \)\n")


def run(command, cwd=None, stdin=None, merged=False, timeout=300):
    """The finished run of `command`, standard output captured. Standard input
    holds the bytes `stdin`, or is /dev/null; standard error is captured on
    its own, or with `merged` on the same pipe as standard output."""
    return subprocess.run(command, cwd=cwd, input=stdin,
                          stdin=subprocess.DEVNULL if stdin is None else None,
                          stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT if merged else subprocess.PIPE,
                          timeout=timeout)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def bond_fields(row):
    """file, donor, donor_seq, acceptor and acceptor_seq of a TSV row: the
    fields a bond line gives, and its input's name."""
    cells = row.split(b"\t")
    return tuple(cells[k] for k in (0, 1, 4, 8, 11))


def superposed_models(source, count, path):
    """Writes the ATOM records of `source` to `path` as `count` models on the
    same coordinates, and returns `path`."""
    atoms = [line for line in read_bytes(source).splitlines(True) if line.startswith(b"ATOM")]
    with open(path, "wb") as f:
        for k in range(count):
            f.write(b"MODEL     %4d\n" % (k + 1))
            f.writelines(atoms)
            f.write(b"ENDMDL\n")
    return path


def report(failures):
    """Prints the failures, one a line; the exit status, 1 if there are any."""
    if failures:
        print("\n".join(failures))
        return 1
    return 0
