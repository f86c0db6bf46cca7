#!/usr/bin/env python3
"""Tiles the ATOM records of one PDB file on a 3D grid into a large structure.

    tools/tile_structure.py SOURCE.pdb[.gz] ATOMS OUTPUT.pdb

Copies of the source stand on a cubic grid, x fastest, each shifted by a whole
number of grid steps; a step is the source's extent plus at least 10 A, so no
two copies come closer than 10 A. The output holds exactly ATOMS ATOM records
(the last copy may be cut short), one TER line after every copy and a closing
END. Residues are renumbered with one running counter (1 to 9999, then round
again), so consecutive residues always differ; chains are lettered A-Z by copy
and serial numbers run 1 to 99999, then round again. Coordinates are shifted in
whole thousandths, so every value is exact and keeps its 8-character field.
Deterministic: the same arguments give the same bytes. Standard library only.
"""
import gzip
import math
import sys

GAP = 10.0  # A between the bounding boxes of neighbouring copies


def read_atoms(path):
    """(line text up to column 80, resSeq+iCode key, x, y, z in thousandths)."""
    atoms = []
    with (gzip.open if path.endswith(".gz") else open)(path, "rb") as f:
        for raw in f:
            line = raw.decode("ascii").rstrip("\r\n")
            if not line.startswith("ATOM") or len(line) < 54:
                continue
            xyz = [round(float(line[30 + 8 * k:38 + 8 * k]) * 1000) for k in range(3)]
            atoms.append((line.ljust(80)[:80], line[22:27], xyz))
    if not atoms:
        sys.exit("no ATOM records in " + path)
    return atoms


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source, total, output = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    atoms = read_atoms(source)
    low = [min(a[2][k] for a in atoms) for k in range(3)]
    high = [max(a[2][k] for a in atoms) for k in range(3)]
    # One step on every axis, in whole angstroms: the largest extent plus the gap.
    step = 1000 * math.ceil((max(high[k] - low[k] for k in range(3)) + GAP * 1000) / 1000)
    copies = -(-total // len(atoms))
    side = 1
    while side ** 3 < copies:
        side += 1
    # Shift every copy so the grid starts at -500 A on each axis (negative
    # coordinates too), and check that the far corner still fits 9999.999.
    base = [-500000 - low[k] for k in range(3)]
    if max(base[k] + (side - 1) * step + high[k] for k in range(3)) > 9999999:
        sys.exit("too many atoms for the 8-character coordinate fields")

    # Residue boundaries of the source, by resSeq and iCode of consecutive records.
    first_of_residue = [k == 0 or atoms[k][1] != atoms[k - 1][1] for k in range(len(atoms))]

    written = 0
    residue = 0
    with open(output, "w", newline="\n") as out:
        out.write("REMARK   1 %d ATOM RECORDS TILED FROM %s\n" % (total, source.split("/")[-1]))
        for copy in range(copies):
            cx, cy, cz = copy % side, (copy // side) % side, copy // (side * side)
            shift = (base[0] + cx * step, base[1] + cy * step, base[2] + cz * step)
            chain = chr(ord("A") + copy % 26)
            lines = []
            for k, (line, _, xyz) in enumerate(atoms):
                if written == total:
                    break
                if first_of_residue[k]:
                    residue += 1
                written += 1
                x, y, z = (xyz[0] + shift[0], xyz[1] + shift[1], xyz[2] + shift[2])
                lines.append("%s%5d%s%s%4d%s   %8.3f%8.3f%8.3f%s\n" % (
                    line[:6], written % 100000, line[11:21], chain, (residue - 1) % 9999 + 1,
                    line[26], x / 1000, y / 1000, z / 1000, line[54:]))
            lines.append("TER\n")
            out.write("".join(lines))
        out.write("END\n")


if __name__ == "__main__":
    main()
