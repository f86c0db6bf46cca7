#!/usr/bin/env python3
"""Writes the committed fixtures of the annotated formats (TSV, JSON Lines).

    make_annotated.py DATA_DIR

Deterministic. annotated.pdb holds, in two models, what the annotated record
must tell apart:

- model 1, chain A: an ideal helix of 10 residues (tools/ideal_helix.py)
  numbered 1 2 3 4 4A 4B 5 6 7 8, so that insertion codes show on both
  sides of its bonds i -> i-4; its sixth residue (4B) is named "A<tab>A",
  the seventh "<backslash><0x01>B"; the O of the second residue is named
  "O" and the byte 0xE9 (not UTF-8), that of the fourth "O" and the UTF-8
  of e-acute (0xC3 0xA9);
- model 1, blank chain: the helix of 6 residues, 1 to 6, 40 A away;
- model 2, chain B: the helix of 8 residues, 1 to 8, 40 A away the other way;
- model 2, chain C: the worked example (residues 7, 8, 9) with residue 7
  cut to N, CA, C and residue 8's N moved to where 7's O was: residue 7,
  of three atoms, is the acceptor of donor 9 through its fourth atom, the N
  of residue 8, and the bond is the worked example's straight one.

energy_infinite.pdb is the worked example with the C of residue 7 on the
hydrogen of residue 9 (0, -1, 0): the bond stays (the search never looks at
that C), and its energy has 1/r(CH) = 1/0, an infinity.

tools/bond_model.py wrote the expected outputs of both
(tests/cli/expected/annotated.*, energy_infinite.*).
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import ideal_helix  # noqa: E402


def atom(serial, name, res_name, chain, seq, icode, xyz):
    """An ATOM line; `name` is the 4 bytes of columns 13-16, `res_name` 3
    bytes of columns 18-20."""
    return (b"ATOM  %5d %s %s %s%4d%s   %8.3f%8.3f%8.3f  1.00  0.00\n"
            % (serial, name, res_name, chain, seq, icode, xyz[0], xyz[1], xyz[2]))


def shifted(xyz, offset):
    return [xyz[k] + offset[k] for k in range(3)]


def main():
    data = sys.argv[1]
    lines = []
    serial = [0]

    def add(name, res_name, chain, seq, icode, xyz):
        serial[0] += 1
        lines.append(atom(serial[0], name, res_name, chain, seq, icode, xyz))

    names = (b" N  ", b" CA ", b" C  ", b" O  ")
    lines.append(b"MODEL        1\n")
    numbers = [(1, b" "), (2, b" "), (3, b" "), (4, b" "), (4, b"A"), (4, b"B"),
               (5, b" "), (6, b" "), (7, b" "), (8, b" ")]
    for k, residue in enumerate(ideal_helix.helix(10)):
        res_name = {5: b"A\tA", 6: b"\\\x01B"}.get(k, b"ALA")
        for a, xyz in enumerate(residue):
            name = names[a]
            if a == 3 and k == 1:
                name = b" O\xe9 "
            if a == 3 and k == 3:
                name = b" O\xc3\xa9"
            add(name, res_name, b"A", numbers[k][0], numbers[k][1], xyz)
    for k, residue in enumerate(ideal_helix.helix(6)):
        for a, xyz in enumerate(residue):
            add(names[a], b"GLY", b" ", k + 1, b" ", shifted(xyz, (40, 0, 0)))
    lines.append(b"ENDMDL\nMODEL        2\n")
    for k, residue in enumerate(ideal_helix.helix(8)):
        for a, xyz in enumerate(residue):
            add(names[a], b"SER", b"B", k + 1, b" ", shifted(xyz, (-40, 0, 0)))
    worked = [
        (b" N  ", 7, (0.3, -5.1)), (b" CA ", 7, (1.5, -4.2)), (b" C  ", 7, (1.5, -2.7)),
        (b" N  ", 8, (0.0, -3.0)), (b" CA ", 8, (2.4, 0.0)), (b" C  ", 8, (1.2, 0.9)),
        (b" O  ", 8, (2.1, 2.1)),
        (b" N  ", 9, (0.0, 0.0)), (b" CA ", 9, (-1.2, 0.9)), (b" C  ", 9, (-2.4, 0.0)),
        (b" O  ", 9, (-2.4, -1.5)),
    ]
    for name, seq, (x, y) in worked:
        add(name, b"THR", b"C", seq, b" ", (x, y + 40, 0.0))
    lines.append(b"ENDMDL\nEND\n")
    with open(os.path.join(data, "annotated.pdb"), "wb") as f:
        f.write(b"".join(lines))

    with open(os.path.join(data, "worked_example.pdb"), "rb") as f:
        text = f.read()
    c_line = b"ATOM      3  C   ALA A   7       1.500  -2.700"
    assert c_line in text
    text = text.replace(c_line, b"ATOM      3  C   ALA A   7       0.000  -1.000")
    with open(os.path.join(data, "energy_infinite.pdb"), "wb") as f:
        f.write(text.replace(b"three residues in the plane z = 0",
                             b"the worked example, residue 7's C on residue 9's H"))


if __name__ == "__main__":
    main()
