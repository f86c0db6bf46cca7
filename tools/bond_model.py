#!/usr/bin/env python3
"""An independent model of what quelltor prints for a small PDB-format file.

    bond_model.py [--format=F] [--name=NAME] FILE
        prints the bond lines (and the angle error), or with --format=tsv or
        --format=jsonl the annotated rows that `quelltor --format=F NAME`
        writes on standard output (NAME, the file field, defaults to FILE)
    bond_model.py --check [--format=F] [--name=NAME] FILE EXPECTED
        exits 1 unless the model prints EXPECTED
    bond_model.py --exact-table DATA_DIR FIXTURE...
        prints, for every bond of the fixtures, h_o, n_o, angle and energy
        as hexadecimal floating-point numbers, to compare the library's
        values with bit for bit (tests/data/annotated_exact.txt)
    bond_model.py --check-exact-table TABLE DATA_DIR
        exits 1 unless the table of the fixtures TABLE names is TABLE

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
  exhaustive search over every (hydrogen, residue) pair in order;
- for the annotated rows: chain, insertion code, residue and atom names from
  their columns, the model number from the last MODEL record (atoi of what
  follows the word), h_o and n_o by the exact dist, the angle as acosf's
  float times 180 / pi in double, the energy 27.888 (1/ON + 1/CH - 1/OH -
  1/CN) in double (Python's floats) from the float coordinates; printf's
  %.3f / %.2f through Python's correctly rounded formatting, which agrees
  with glibc's; the TSV escapes and the JSON string rules written out here
  on their own, with Python's strict UTF-8 decoder telling which bytes are
  valid.

The angle needs the C library's acosf itself: glibc's acosf is not correctly
rounded (for about one float cosine in eight between -1 and -0.5 it differs
from acos rounded to float), and the tool's angle is acosf's.

PDB text only (no gzip, no mmCIF); exact rational arithmetic makes it slow,
so it is meant for fixtures of some hundred atoms. The exit status is the
tool's: 1 after the angle error, 0 otherwise.
"""
import ctypes
import ctypes.util
import math
import os
import re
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


class Atom:
    """One ATOM record: its columns as the reader takes them, and its model."""

    def __init__(self, line, model):
        self.res_seq = _libc.atoi(line[22:26])
        self.xyz = tuple(to_float32(_libc.atof(line[c:c + 8])) for c in (30, 38, 46))
        self.chain = line[21:22]
        self.icode = line[26:27]
        self.res_name = line[17:21].strip(b" ")
        self.atom_name = (line[13:16].strip(b" ") + line[12:13]).strip(b" ")
        self.model = model


def read_pdb(data):
    """The atoms (Atom) and the residue start list."""
    atoms, starts = [], []
    last = None
    model = 1
    for line in data.split(b"\n"):
        if line[:5] == b"MODEL" and (len(line) == 5 or line[5:6] in (b" ", b"\t")):
            model = _libc.atoi(line[5:])
            continue
        if len(line) < 54 or line[:4] != b"ATOM":
            continue
        atom = Atom(line, model)
        key = (atom.res_seq, atom.icode)
        if last is None or key != last:
            starts.append(len(atoms))
        last = key
        atoms.append(atom)
    if not starts:
        starts.append(0)
    return atoms, starts


def place_hydrogens(atoms, starts):
    hydrogens = []
    for i in range(len(starts) - 1):
        p, q = starts[i], starts[i + 1]
        if q + 2 < len(atoms):
            hydrogens.append(g.pl_h(atoms[p + 2].xyz, atoms[q].xyz, atoms[q + 1].xyz))
        else:
            hydrogens.append(atoms[p].xyz)
    return hydrogens


def below_three(d):
    return d.kind == "fin" and d.q < 3


class Bond:
    """One bond with what the annotated record says of it."""

    def __init__(self, donor, acceptor, n, o, c, h, radians):
        self.donor, self.acceptor = donor, acceptor
        self.n, self.o = n, o
        self.h_o = as_python_float(g.dist(h, o.xyz))
        self.n_o = as_python_float(g.dist(n.xyz, o.xyz))
        self.angle = radians * 180.0 / math.pi
        self.energy = bond_energy(n.xyz, h, c.xyz, o.xyz)

    def line(self):
        return ("hydrogen bond between: N of %d (seq %d ) and O of %d (seq %d )\n"
                % (self.donor, self.n.res_seq, self.acceptor, self.o.res_seq))


def bond_energy(n, h, c, o):
    """27.888 (1/r(ON) + 1/r(CH) - 1/r(OH) - 1/r(CN)) in double."""
    def distance(p, q):
        d = [as_python_float(q[k]) - as_python_float(p[k]) for k in range(3)]
        return math.sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2])

    def inverse(r):
        return math.inf if r == 0 else 1.0 / r
    return 27.888 * (inverse(distance(o, n)) + inverse(distance(c, h))
                     - inverse(distance(o, h)) - inverse(distance(c, n)))


def search(atoms, starts, hydrogens):
    """The bonds (Bond) and whether the angle error ended the search."""
    bonds = []
    for i, h in enumerate(hydrogens):
        donor = atoms[starts[i + 1]]
        for j in range(len(starts)):
            position = starts[j] + 3
            if position >= len(atoms):
                continue
            acceptor = atoms[position]
            if not below_three(g.dist(h, acceptor.xyz)):
                continue
            k = g.cosine(donor.xyz, h, acceptor.xyz)
            clamp = g.clamp_class(k)
            if clamp == "fatal":
                return bonds, True
            cosine = {"to+1": 1.0, "to-1": -1.0}.get(clamp)
            if cosine is None:
                cosine = float("nan") if k.is_nan() else as_python_float(k)
            angle = _libm.acosf(cosine)
            if angle > ANGLE_THRESHOLD:
                bonds.append(Bond(i + 1, j, donor, acceptor, atoms[starts[j] + 2], h, angle))
    return bonds, False


FIELDS = ("file donor donor_model donor_chain donor_seq donor_icode donor_res donor_atom "
          "acceptor acceptor_model acceptor_chain acceptor_seq acceptor_icode acceptor_res "
          "acceptor_atom h_o n_o angle energy").split()


def code(byte):
    """A chain or insertion code: a blank is an empty field."""
    return b"" if byte == b" " else byte


def values(bond, name):
    """The record's values: bytes for the text fields, int or float otherwise."""
    n, o = bond.n, bond.o
    return [name, bond.donor, n.model, code(n.chain), n.res_seq, code(n.icode), n.res_name,
            n.atom_name, bond.acceptor, o.model, code(o.chain), o.res_seq, code(o.icode),
            o.res_name, o.atom_name, bond.h_o, bond.n_o, bond.angle, bond.energy]


DECIMALS = {"h_o": 3, "n_o": 3, "angle": 2, "energy": 2}
TSV_ESCAPES = {0x09: b"\\t", 0x0A: b"\\n", 0x0D: b"\\r", 0x5C: b"\\\\"}


def tsv_field(data):
    out = b""
    for byte in data:
        if byte in TSV_ESCAPES:
            out += TSV_ESCAPES[byte]
        elif byte < 0x20:
            out += b"\\x%02x" % byte
        else:
            out += bytes([byte])
    return out


def json_string(data):
    """A JSON string for any bytes: valid UTF-8 kept, other bytes as U+00hh."""
    out = '"'
    at = 0
    while at < len(data):
        # The longest valid sequence starting here, by Python's strict decoder.
        for length in (1, 2, 3, 4):
            try:
                char = data[at:at + length].decode("utf-8")
                break
            except UnicodeDecodeError:
                char = None
        if char is None or len(char) != 1:
            out += "\\u%04x" % data[at]
            at += 1
            continue
        at += length
        if char in '"\\':
            out += "\\" + char
        elif char in "\b\f\n\r\t":
            out += {"\b": "\\b", "\f": "\\f", "\n": "\\n", "\r": "\\r", "\t": "\\t"}[char]
        elif ord(char) < 0x20:
            out += "\\u%04x" % ord(char)
        else:
            out += char
    return (out + '"').encode("utf-8")


def number(field, value):
    if isinstance(value, int):
        return b"%d" % value
    return ("%%.%df" % DECIMALS[field] % value).encode()


def tsv_row(bond, name):
    cells = []
    for field, value in zip(FIELDS, values(bond, name)):
        cells.append(tsv_field(value) if isinstance(value, bytes) else number(field, value))
    return b"\t".join(cells) + b"\n"


def jsonl_row(bond, name):
    items = []
    for field, value in zip(FIELDS, values(bond, name)):
        if isinstance(value, bytes):
            text = json_string(value)
        elif isinstance(value, float) and not math.isfinite(value):
            text = b"null"  # JSON has no number for it
        else:
            text = number(field, value)
        items.append(b'"%s":%s' % (field.encode(), text))
    return b"{" + b",".join(items) + b"}\n"


def model_output(path, form="text", name=None):
    """The bytes quelltor writes on standard output, and its exit status."""
    with open(path, "rb") as f:
        atoms, starts = read_pdb(f.read())
    bonds, fatal = search(atoms, starts, place_hydrogens(atoms, starts))
    name = os.fsencode(path if name is None else name)
    if form == "text":
        out = "".join(b.line() for b in bonds).encode()
        if fatal:
            out += b"Error, float Points2Angle()\n"
    elif form == "tsv":
        out = "\t".join(FIELDS).encode() + b"\n" + b"".join(tsv_row(b, name) for b in bonds)
    else:
        out = b"".join(jsonl_row(b, name) for b in bonds)
    return out, 1 if fatal else 0


EXACT_HEAD = ("# The annotated numbers of every bond, bit for bit: written by\n"
              "# tools/bond_model.py --exact-table from the fixtures below; each line is\n"
              "# fixture donor acceptor h_o n_o angle energy (hexadecimal floats).\n")


def exact_table(data, fixtures):
    lines = [EXACT_HEAD, "# fixtures: " + " ".join(fixtures) + "\n"]
    for fixture in fixtures:
        with open(os.path.join(data, fixture), "rb") as f:
            atoms, starts = read_pdb(f.read())
        bonds, _ = search(atoms, starts, place_hydrogens(atoms, starts))
        for b in bonds:
            lines.append("%s %d %d %s %s %s %s\n" % (
                fixture, b.donor, b.acceptor, float.hex(b.h_o), float.hex(b.n_o),
                float.hex(b.angle), float.hex(b.energy)))
    return "".join(lines)


def main():
    args = sys.argv[1:]
    if args and args[0] == "--exact-table":
        sys.stdout.write(exact_table(args[1], args[2:]))
        return 0
    if args and args[0] == "--check-exact-table":
        with open(args[1]) as f:
            table = f.read()
        fixtures = re.search(r"^# fixtures: (.*)$", table, re.M).group(1).split()
        if exact_table(args[2], fixtures) != table:
            print("the model no longer writes %s" % args[1])
            return 1
        return 0
    check = bool(args) and args[0] == "--check"
    if check:
        args = args[1:]
    form, name = "text", None
    while args and args[0].startswith("--"):
        key, _, value = args.pop(0).partition("=")
        if key == "--format" and value in ("text", "tsv", "jsonl"):
            form = value
        elif key == "--name":
            name = value
        else:
            sys.exit("bond_model.py: unknown option " + key)
    out, status = model_output(args[0], form, name)
    if check:
        with open(args[1], "rb") as f:
            expected = f.read()
        if out != expected:
            print("the model gives for %s:\n%s\nthe expected file %s holds:\n%s"
                  % (args[0], out.decode("utf-8", "replace"), args[1],
                     expected.decode("utf-8", "replace")))
            return 1
        return 0
    sys.stdout.buffer.write(out)
    return status


if __name__ == "__main__":
    sys.exit(main())
