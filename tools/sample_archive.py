#!/usr/bin/env python3
"""Writes a sample of the archive as a mirror holds it: gzip-compressed entries.

    sample_archive.py OUT_DIR [--entries N] [SOURCE...]

Each SOURCE (a PDB or mmCIF file, plain or gzip-compressed; by default the
real entries bundled in data/ and tests/data/ and, where present, those of
../shared/data/) is compressed once, at gzip's default level, as the archive
compresses: PDB files as pdbXXXX.ent.gz (the archive's own name) and
XXXX.pdb.gz, mmCIF files as XXXX.cif.gz. Copies under new four-character
names then fill OUT_DIR up to N entries (default 2,000), in turn over the
sources, so that the sample has the sources' mix of sizes and forms.
OUT_DIR/LIST names every entry, one path per line (for --files-from), and
OUT_DIR/LIST0 the same separated by NUL bytes (for xargs -0). Nothing is
rewritten when OUT_DIR/STAMP shows N entries of the same sources.

Standard library only.
"""
import argparse
import gzip
import os
import string
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def shared_data():
    """The shared structures beside the checkout: ../shared/data, or further up
    for a checkout in a folder of worktrees."""
    folder = ROOT
    while True:
        parent = os.path.dirname(folder)
        if parent == folder:
            return None
        path = os.path.join(parent, "shared", "data")
        if os.path.isdir(path):
            return path
        folder = parent


def default_sources():
    found = [os.path.join(ROOT, "data", "1crn.pdb")]
    for name in ("1ubq.pdb", "1ubq.cif", "1l2y_two_models.pdb", "1orc_insertion_codes.pdb",
                 "pdb1avy.ent.gz"):
        found.append(os.path.join(ROOT, "tests", "data", name))
    shared = shared_data()
    for folder in ("pdb", "pdb-more", "cif", "gz") if shared else ():
        path = os.path.join(shared, folder)
        if os.path.isdir(path):
            found.extend(os.path.join(path, name) for name in sorted(os.listdir(path))
                         if name.endswith((".pdb", ".cif", ".gz")))
    return found


def text_of(path):
    with open(path, "rb") as f:
        data = f.read()
    return gzip.decompress(data) if data[:2] == b"\x1f\x8b" else data


def is_cif(text):
    for line in text.splitlines():
        stripped = line.strip()
        if stripped and not stripped.startswith(b"#"):
            return stripped.lower().startswith(b"data_")
    return False


def names():
    """Four-character entry names, 1aaa, 1aab, ... as the archive's ids look."""
    letters = string.digits + string.ascii_lowercase
    for first in "123456789":
        for a in letters:
            for b in letters:
                for c in letters:
                    yield first + a + b + c


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("out")
    parser.add_argument("--entries", type=int, default=2000)
    parser.add_argument("sources", nargs="*")
    args = parser.parse_args()
    sources = args.sources or default_sources()
    os.makedirs(args.out, exist_ok=True)
    stamp_path = os.path.join(args.out, "STAMP")
    stamp = "%d entries from: %s\n" % (args.entries, " ".join(sorted(sources)))
    if os.path.exists(stamp_path):
        with open(stamp_path) as f:
            if f.read() == stamp:
                return 0

    # One compressed form per source and kind.
    forms = []
    for source in sources:
        text = text_of(source)
        packed = gzip.compress(text, mtime=0)
        if is_cif(text):
            forms.append(("%s.cif.gz", packed))
        else:
            forms.append(("pdb%s.ent.gz", packed))
            forms.append(("%s.pdb.gz", packed))
    entries = []
    for name, k in zip(names(), range(args.entries)):
        pattern, packed = forms[k % len(forms)]
        path = os.path.join(args.out, pattern % name)
        with open(path, "wb") as f:
            f.write(packed)
        entries.append(path)
    # Entries of an earlier sample that this one has not rewritten.
    kept = set(os.path.basename(path) for path in entries)
    for name in os.listdir(args.out):
        if name.endswith(".gz") and name not in kept:
            os.remove(os.path.join(args.out, name))
    with open(os.path.join(args.out, "LIST"), "w") as f:
        f.writelines(path + "\n" for path in entries)
    with open(os.path.join(args.out, "LIST0"), "w") as f:
        f.writelines(path + "\0" for path in entries)
    with open(stamp_path, "w") as f:
        f.write(stamp)
    return 0


if __name__ == "__main__":
    sys.exit(main())
