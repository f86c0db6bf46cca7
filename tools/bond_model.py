#!/usr/bin/env python3
"""An independent model of what quelltor prints for a small PDB-format file.

    bond_model.py FILE            prints the bond lines (and the angle error)
    bond_model.py --check FILE EXPECTED
                                  exits 1 unless the model prints EXPECTED

Everything is done again from the tool's rules, in the plainest form and
without any of the tool's code:

- lines end at LF only; a line of at least 54 bytes that begins with "ATOM"
  is a record; resSeq is the C library's atoi of columns 23-26 and each
  coordinate its atof of the 8 columns, called through ctypes on the bytes as
  they stand (so a NUL ends a field, and "nan", "inf" and "1e39" read as the
  C library reads them), then rounded to float;
- residues break where resSeq or iCode changes;
- hydrogens, distances and cosines with the exact rational model of
  tools/geometry_reference.py, the angle with the system's acosf, and the
  exhaustive search over every (hydrogen, residue) pair in order.

PDB text only (no gzip, no mmCIF); exact rational arithmetic makes it slow,
so it is meant for fixtures of some hundred atoms. The exit status is the
tool's: 1 after the angle error, 0 otherwise.
"""
import ctypes
import ctypes.util
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import geometry_reference as g  # noqa: E402

_libc = ctypes.CDLL(ctypes.util.find_library("c"))
_libc.atoi.restype = ctypes.c_int
_libc.atoi.argtypes = [ctypes.c_char_p]
_libc.atof.restype = ctypes.c_double
_libc.atof.argtypes = [ctypes.c_char_p]
_libm = ctypes.CDLL(ctypes.util.find_library("m"))
_libm.acosf.restype = ctypes.c_float
_libm.acosf.argtypes = [ctypes.c_float]

ANGLE_THRESHOLD = 0.666666 * struct.unpack("f", struct.pack("f", 3.1415926))[0]
assert ANGLE_THRESHOLD == 2.0943929073343277


def to_float32(value):
    """A double from atof as the model's exact float value."""
    if math.isnan(value):
        return g.NAN
    if math.isinf(value):
        return g.inf(value < 0)
    from fractions import Fraction
    return g.f32(g.fin(Fraction(value), math.copysign(1.0, value) < 0))


def as_python_float(v):
    return struct.unpack("f", struct.pack("I", g.to_bits(v)))[0]


def read_pdb(data):
    """Atoms as (resSeq, (x, y, z)) and the residue start list."""
    atoms, starts = [], []
    last = None
    for line in data.split(b"\n"):
        if len(line) < 54 or line[:4] != b"ATOM":
            continue
        res_seq = _libc.atoi(line[22:26])
        key = (res_seq, line[26])
        if last is None or key != last:
            starts.append(len(atoms))
        last = key
        xyz = tuple(to_float32(_libc.atof(line[c:c + 8])) for c in (30, 38, 46))
        atoms.append((res_seq, xyz))
    if not starts:
        starts.append(0)
    return atoms, starts


def place_hydrogens(atoms, starts):
    hydrogens = []
    for i in range(len(starts) - 1):
        p, q = starts[i], starts[i + 1]
        if q + 2 < len(atoms):
            hydrogens.append(g.pl_h(atoms[p + 2][1], atoms[q][1], atoms[q + 1][1]))
        else:
            hydrogens.append(atoms[p][1])
    return hydrogens


def below_three(d):
    return d.kind == "fin" and d.q < 3


def search(atoms, starts, hydrogens):
    """The bond lines and whether the angle error ended the search."""
    lines = []
    for i, h in enumerate(hydrogens):
        donor = atoms[starts[i + 1]]
        for j in range(len(starts)):
            position = starts[j] + 3
            if position >= len(atoms):
                continue
            acceptor = atoms[position]
            if not below_three(g.dist(h, acceptor[1])):
                continue
            k = g.cosine(donor[1], h, acceptor[1])
            clamp = g.clamp_class(k)
            if clamp == "fatal":
                return lines, True
            cosine = {"to+1": 1.0, "to-1": -1.0}.get(clamp)
            if cosine is None:
                cosine = float("nan") if k.is_nan() else as_python_float(k)
            angle = _libm.acosf(cosine)
            if angle > ANGLE_THRESHOLD:
                lines.append("hydrogen bond between: N of %d (seq %d ) and O of %d (seq %d )\n"
                             % (i + 1, donor[0], j, acceptor[0]))
    return lines, False


def model_output(path):
    with open(path, "rb") as f:
        atoms, starts = read_pdb(f.read())
    lines, fatal = search(atoms, starts, place_hydrogens(atoms, starts))
    text = "".join(lines)
    if fatal:
        text += "Error, float Points2Angle()\n"
    return text, 1 if fatal else 0


def main():
    args = sys.argv[1:]
    if args and args[0] == "--check":
        text, _ = model_output(args[1])
        with open(args[2]) as f:
            expected = f.read()
        if text != expected:
            print("the model gives for %s:\n%s\nthe expected file %s holds:\n%s"
                  % (args[1], text, args[2], expected))
            return 1
        return 0
    text, status = model_output(args[0])
    sys.stdout.write(text)
    return status


if __name__ == "__main__":
    sys.exit(main())
