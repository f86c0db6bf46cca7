#!/usr/bin/env python3
"""Writes the inputs that cost the tool most for their size.

    tools/worst_case.py SHAPE N OUTPUT.pdb

Shapes:
  stacked-bonds     N residues (N, CA, C, O) all on the same four points, laid
                    out so that each hydrogen stands 1.9 A from the common O
                    and the angle N-H...O is about 171 degrees: every pair
                    (hydrogen, residue) passes both tests, the output has
                    (N - 1) x N lines and no cell list can thin the pairs out.
  stacked-no-bonds  the same stack, but the O stands 1.7 A from the hydrogen
                    on the N's side (angle about 62 degrees): every pair passes
                    the distance test and needs the angle, none prints.
  dense-records     N records of 54 bytes (the shortest a record can be), each
                    its own residue: the most records and residues per byte.

Deterministic: the same arguments give the same bytes. Standard library only.
"""
import sys

# One residue: C and CA stand 120 degrees apart around N, so the placed
# hydrogen is N plus the unit vector between them, (1, 0, 0).
C, CA = (-0.665, 1.152, 0.0), (-0.730, -1.264, 0.0)
STACK = {
    "stacked-bonds": [("N", (0.0, 0.0, 0.0)), ("CA", CA), ("C", C), ("O", (2.9, 0.3, 0.0))],
    "stacked-no-bonds": [("N", (0.0, 0.0, 0.0)), ("CA", CA), ("C", C), ("O", (0.2, 1.5, 0.0))],
}


def record(serial, name, res_seq, xyz, full=True):
    line = "ATOM  %5d  %-3s ALA A%4d    %8.3f%8.3f%8.3f" % (
        serial % 100000, name, res_seq % 10000, *xyz)
    return line + ("  1.00  0.00           %s" % name[0] if full else "")


def main():
    shape, n, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    lines = []
    if shape in STACK:
        serial = 1
        for r in range(n):
            for name, xyz in STACK[shape]:
                lines.append(record(serial, name, r + 1, xyz))
                serial += 1
    elif shape == "dense-records":
        for r in range(n):
            # Residue numbers 1 to 9999 in turn: neighbours always differ.
            # Atoms 4 A apart on a cubic grid, so no pair comes near a bond.
            xyz = (4.0 * (r % 100), 4.0 * (r // 100 % 100), 4.0 * (r // 10000 % 100))
            lines.append(record(r + 1, "N", r % 9999 + 1, xyz, full=False))
    else:
        sys.exit("unknown shape " + shape)
    assert all(len(line) >= 54 for line in lines)
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
