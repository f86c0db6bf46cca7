#!/usr/bin/env python3
"""Compares the tool's backbone bonds with those of DSSP's mkdssp.

    dssp_compare.py [--quelltor build/quelltor] [--mkdssp mkdssp]
                    [--atoms name|positional] FILE.pdb...

mkdssp (Debian package dssp) is an outside reference here: neither the build
nor the tests need it. For every single-model PDB file (files with more
than one MODEL record are skipped), DSSP's backbone bonds are the N-H-->O
partners of its classic output, the two best per residue, that have an
energy below -0.5 kcal/mol; the tool's are the rows of
`quelltor --format=tsv --atoms=ATOMS FILE`, its atoms by name (the default,
as option mode's) or by position. Bonds are matched by donor and acceptor
(chain, sequence number, insertion code).

DSSP prints energies with one decimal, so a printed -0.5 may stand for a
bond (-0.54) or for none (-0.46); such a partner is decided by the energy
recomputed here the way DSSP computes it (its hydrogen 1 A from N along the
previous residue's O->C direction, the same electrostatic formula).

Each side's extra bonds are then put down to the first reason that applies:
- ours only: our energy (the `energy` column) is -0.5 or above, so DSSP's
  energy criterion rejects the pair whatever the placement; DSSP places no
  hydrogen on the donor (a proline, the first residue of a chain or one
  after a break) or never pairs these residues (the acceptor just before the
  donor, or the donor itself); a residue holds alternate locations, whose
  copies the tool reads as atoms of the residue while DSSP keeps the first;
  DSSP lists two stronger partners for the donor (its two-per-residue
  limit); DSSP's hydrogen gives an energy of -0.5 or above (its H
  placement);
- DSSP only: a residue is not an ATOM record (DSSP reads modified residues
  such as MSE from HETATM records too); the atoms the tool takes by position
  are not the named backbone atoms (by position only); by name, the tool
  places no hydrogen (a residue without its backbone atoms, or after one);
  our H...O distance is 3.0 A or more, or our N-H...O angle 120 degrees or
  less (with our hydrogen, on the C-N-CA bisector).
What none of these explains is counted as unexplained.

Prints a Markdown table: one row per file and a total.
"""
import argparse
import math
import os
import subprocess
import sys
import tempfile

ENERGY_LIMIT = -0.5
DSSP_FACTOR = 27.888


def model_count(path):
    with open(path, "rb") as f:
        return sum(1 for line in f if line.startswith(b"MODEL"))


class Residue:
    def __init__(self, key, name):
        self.key = key  # (chain, seq, icode)
        self.name = name
        self.atoms = []  # (name, (x, y, z)) in file order
        self.alternates = False  # some atom has an altLoc indicator

    def named(self, atom):
        for name, xyz in self.atoms:
            if name == atom:
                return xyz
        return None


def read_residues(path):
    """ATOM records grouped as the tool groups them: by resSeq and iCode."""
    residues = []
    with open(path, "rb") as f:
        for raw in f:
            line = raw.rstrip(b"\n").decode("latin-1")
            if len(line) < 54 or not line.startswith("ATOM"):
                continue
            seq = int(line[22:26])
            icode = line[26].strip()
            chain = line[21].strip()
            if not residues or (residues[-1].key[1], residues[-1].key[2]) != (seq, icode):
                residues.append(Residue((chain, seq, icode), line[17:21].strip()))
            name = line[12:16].strip()
            xyz = (float(line[30:38]), float(line[38:46]), float(line[46:54]))
            residues[-1].atoms.append((name, xyz))
            residues[-1].alternates |= line[16] != " "
    return residues


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def norm(a):
    return math.sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2])


def distance(a, b):
    return norm(sub(a, b))


def energy(n, h, c, o):
    try:
        return DSSP_FACTOR * (1 / distance(o, n) + 1 / distance(c, h)
                              - 1 / distance(o, h) - 1 / distance(c, n))
    except ZeroDivisionError:
        return float("-inf")


def dssp_hydrogen(previous, residue):
    """DSSP's amide hydrogen: N + the unit vector from the previous O to C,
    where the previous residue's C is bonded to this N; else none."""
    n = residue.named("N")
    if previous is None or residue.name == "PRO" or n is None:
        return None
    c, o = previous.named("C"), previous.named("O")
    if c is None or o is None or distance(c, n) > 2.5:
        return None
    d = sub(c, o)
    length = norm(d)
    return (n[0] + d[0] / length, n[1] + d[1] / length, n[2] + d[2] / length)


def flatten(residues):
    """The atom list and residue start list, as the tool holds them."""
    flat = [xyz for r in residues for _, xyz in r.atoms]
    starts = []
    total = 0
    for r in residues:
        starts.append(total)
        total += len(r.atoms)
    return flat, starts


def bisector_hydrogen(c, n, ca):
    """1 A from N on the bisector of C-N-CA, away from both; None where the
    bisector is not defined."""
    u1 = sub(n, c)
    u2 = sub(n, ca)
    l1, l2 = norm(u1), norm(u2)
    if l1 == 0 or l2 == 0:
        return None
    s = (u1[0] / l1 + u2[0] / l2, u1[1] / l1 + u2[1] / l2, u1[2] / l1 + u2[2] / l2)
    ls = norm(s)
    if ls == 0:
        return None
    return (n[0] + s[0] / ls, n[1] + s[1] / ls, n[2] + s[2] / ls)


def named_hydrogen(residues, index):
    """The tool's hydrogen by name: from the previous residue's C and this
    one's N and CA, all by name, where they are bonded (same chain, C-N at
    most 2.5 A) and this is no proline; else none."""
    if index == 0:
        return residues[index].named("N"), None
    before, here = residues[index - 1], residues[index]
    c, n, ca = before.named("C"), here.named("N"), here.named("CA")
    if (n is None or c is None or ca is None or here.name == "PRO"
            or before.key[0] != here.key[0] or distance(c, n) > 2.5):
        return n, None
    return n, bisector_hydrogen(c, n, ca)


def our_hydrogen(flat, starts, index):
    """The tool's hydrogen, by position: C of the residue before, N and CA
    of this one; on the bisector of C-N-CA, 1 A from N."""
    p, q = starts[index - 1], starts[index]
    if q + 2 >= len(flat):
        return None, None
    c, n, ca = flat[p + 2], flat[q], flat[q + 1]
    u1 = sub(n, c)
    u2 = sub(n, ca)
    l1, l2 = norm(u1), norm(u2)
    if l1 == 0 or l2 == 0:
        return n, None
    s = (u1[0] / l1 + u2[0] / l2, u1[1] / l1 + u2[1] / l2, u1[2] / l1 + u2[2] / l2)
    ls = norm(s)
    if ls == 0:
        return n, None
    return n, (n[0] + s[0] / ls, n[1] + s[1] / ls, n[2] + s[2] / ls)


def angle_at(vertex, a, b):
    u, v = sub(a, vertex), sub(b, vertex)
    cosine = (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / (norm(u) * norm(v))
    return math.degrees(math.acos(max(-1.0, min(1.0, cosine))))


def run_dssp(mkdssp, path, scratch):
    out = os.path.join(scratch, os.path.basename(path) + ".dssp")
    subprocess.run([mkdssp, "--output-format", "dssp", path, out], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    rows = {}
    with open(out, encoding="latin-1") as f:
        lines = f.read().splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("  #  RESIDUE")) + 1
    for line in lines[start:]:
        if line[13] == "!":  # a chain break
            continue
        number = int(line[0:5])
        key = (line[11].strip(), int(line[5:10]), line[10].strip())
        partners = []
        for begin in (39, 61):  # the two N-H-->O columns: "offset,energy"
            offset, value = line[begin:begin + 11].split(",")
            if int(offset) != 0:
                partners.append((number + int(offset), float(value)))
        rows[number] = (key, partners)
    return rows


def run_tool(quelltor, path, atoms):
    out = subprocess.run([quelltor, "--format=tsv", "--no-progress", "--atoms=" + atoms, path],
                         check=True,
                         stdout=subprocess.PIPE).stdout.decode("latin-1").splitlines()
    header = out[0].split("\t")
    bonds = {}
    for line in out[1:]:
        row = dict(zip(header, line.split("\t")))
        donor = (row["donor_chain"], int(row["donor_seq"]), row["donor_icode"])
        acceptor = (row["acceptor_chain"], int(row["acceptor_seq"]), row["acceptor_icode"])
        bonds[(donor, acceptor)] = (int(row["donor"]), int(row["acceptor"]), float(row["energy"]))
    return bonds


def compare(path, quelltor, mkdssp, scratch, atoms):
    residues = read_residues(path)
    flat, starts = flatten(residues)
    index_of = {}
    for k, r in enumerate(residues):
        index_of.setdefault(r.key, k)
    dssp_rows = run_dssp(mkdssp, path, scratch)
    ours = run_tool(quelltor, path, atoms)

    def dssp_energy(donor_key, acceptor_key):
        d, a = index_of.get(donor_key), index_of.get(acceptor_key)
        if d is None or a is None or d == 0:
            return None
        h = dssp_hydrogen(residues[d - 1], residues[d])
        n, c, o = residues[d].named("N"), residues[a].named("C"), residues[a].named("O")
        if h is None or c is None or o is None:
            return None
        return energy(n, h, c, o)

    theirs = {}
    best = {}  # donor -> its listed partners' energies
    for number, (key, partners) in dssp_rows.items():
        best[key] = []
        for partner, value in partners:
            if partner not in dssp_rows:
                continue
            acceptor = dssp_rows[partner][0]
            best[key].append(value)
            bond = value < ENERGY_LIMIT - 0.05
            if not bond and value <= ENERGY_LIMIT:  # printed -0.5: recompute
                recomputed = dssp_energy(key, acceptor)
                bond = recomputed is not None and recomputed < ENERGY_LIMIT
            if bond:
                theirs[(key, acceptor)] = value

    counts = dict(shared=0, ours_only=0, ours_energy=0, ours_limit=0, ours_placement=0,
                  ours_no_dssp_h=0, ours_alternates=0, ours_unexplained=0, dssp_only=0,
                  dssp_hetatm=0, dssp_atoms=0, dssp_no_hydrogen=0, dssp_distance=0,
                  dssp_angle=0, dssp_unexplained=0)
    for pair, (_, _, our_energy) in ours.items():
        if pair in theirs:
            counts["shared"] += 1
            continue
        counts["ours_only"] += 1
        donor, acceptor = pair
        listed = best.get(donor, [])
        recomputed = dssp_energy(donor, acceptor)
        d, a = index_of.get(donor), index_of.get(acceptor)
        if our_energy >= ENERGY_LIMIT:
            counts["ours_energy"] += 1
        elif recomputed is None or d in (a, a + 1):
            counts["ours_no_dssp_h"] += 1
        elif residues[d].alternates or residues[a].alternates:
            counts["ours_alternates"] += 1
        elif len(listed) == 2 and all(value <= recomputed for value in listed):
            counts["ours_limit"] += 1
        elif recomputed >= ENERGY_LIMIT:
            counts["ours_placement"] += 1
        else:
            counts["ours_unexplained"] += 1
    for pair in theirs:
        if pair in ours:
            continue
        counts["dssp_only"] += 1
        donor, acceptor = pair
        d, a = index_of.get(donor), index_of.get(acceptor)
        if d is None or a is None:
            counts["dssp_hetatm"] += 1
            continue
        if d == 0:
            counts["dssp_unexplained"] += 1
            continue
        named_o = residues[a].named("O")
        if atoms == "name":
            n, h = named_hydrogen(residues, d)
            if h is None or named_o is None:
                counts["dssp_no_hydrogen"] += 1
                continue
        else:
            positional = [xyz for _, xyz in residues[a].atoms[:4]]
            n, h = our_hydrogen(flat, starts, d)
            if residues[d].named("N") != n or len(positional) < 4 or positional[3] != named_o:
                counts["dssp_atoms"] += 1
                continue
        if h is None:
            counts["dssp_unexplained"] += 1
        elif distance(h, named_o) >= 3.0:
            counts["dssp_distance"] += 1
        elif angle_at(h, n, named_o) <= 120.0:
            counts["dssp_angle"] += 1
        else:
            counts["dssp_unexplained"] += 1
    return counts


COLUMNS = [
    ("shared", "shared"),
    ("ours_only", "ours only"),
    ("ours_energy", "of these: our energy >= -0.5"),
    ("ours_no_dssp_h", "no DSSP H or pair"),
    ("ours_alternates", "alternate locations"),
    ("ours_limit", "DSSP's two-per-residue limit"),
    ("ours_placement", "DSSP's H placement"),
    ("ours_unexplained", "unexplained"),
    ("dssp_only", "DSSP's only"),
    ("dssp_hetatm", "of these: HETATM residue"),
    ("dssp_atoms", "atoms by position"),
    ("dssp_no_hydrogen", "no H of ours by name"),
    ("dssp_distance", "our H...O >= 3.0"),
    ("dssp_angle", "our angle <= 120"),
    ("dssp_unexplained", "unexplained"),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--quelltor", default="build/quelltor")
    parser.add_argument("--mkdssp", default="mkdssp")
    parser.add_argument("--atoms", choices=("name", "positional"), default="name")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    total = {key: 0 for key, _ in COLUMNS}
    print("| file | " + " | ".join(title for _, title in COLUMNS) + " |")
    print("|---|" + "---:|" * len(COLUMNS))
    with tempfile.TemporaryDirectory(prefix="quelltor_dssp_") as scratch:
        for path in args.files:
            if model_count(path) > 1:
                continue
            try:
                counts = compare(path, args.quelltor, args.mkdssp, scratch, args.atoms)
            except subprocess.CalledProcessError as error:
                print("skipped %s: %s" % (path, error), file=sys.stderr)
                continue
            for key in total:
                total[key] += counts[key]
            print("| %s | " % os.path.basename(path)
                  + " | ".join(str(counts[key]) for key, _ in COLUMNS) + " |")
    print("| **all** | " + " | ".join("**%d**" % total[key] for key, _ in COLUMNS) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
