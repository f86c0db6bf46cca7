#!/usr/bin/env python3
"""Writes an ideal alpha-helix as PDB ATOM records (N, CA, C, O per residue).

Backbone from internal coordinates: standard bond lengths and angles,
phi -57, psi -47, omega 180 degrees. Deterministic; standard library only.

    tools/ideal_helix.py [RESIDUES] > helix.pdb
"""
import math
import sys

N_CA, CA_C, C_N, C_O = 1.458, 1.525, 1.329, 1.231
ANGLE_N_CA_C, ANGLE_CA_C_N, ANGLE_C_N_CA, ANGLE_CA_C_O = 111.2, 116.2, 121.7, 120.5
PHI, PSI, OMEGA = -57.0, -47.0, 180.0


def sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def unit(a):
    n = math.sqrt(sum(x * x for x in a))
    return [x / n for x in a]


def place(a, b, c, length, angle, torsion):
    """The point d with |cd| = length, angle bcd and torsion abcd in degrees."""
    angle, torsion = math.radians(angle), math.radians(torsion)
    bc = unit(sub(c, b))
    n = unit(cross(sub(b, a), bc))
    m = cross(n, bc)
    d2 = [-length * math.cos(angle),
          length * math.sin(angle) * math.cos(torsion),
          length * math.sin(angle) * math.sin(torsion)]
    return [c[i] + d2[0] * bc[i] + d2[1] * m[i] + d2[2] * n[i] for i in range(3)]


def helix(count):
    n = [0.0, 0.0, 0.0]
    ca = [N_CA, 0.0, 0.0]
    angle = math.radians(ANGLE_N_CA_C)
    c = [ca[0] - CA_C * math.cos(angle), CA_C * math.sin(angle), 0.0]
    residues = []
    for k in range(count):
        nxt = place(n, ca, c, C_N, ANGLE_CA_C_N, PSI)
        o = place(n, ca, c, C_O, ANGLE_CA_C_O, PSI + 180.0)
        residues.append((n, ca, c, o))
        n_ca = place(ca, c, nxt, N_CA, ANGLE_C_N_CA, OMEGA)
        n_c = place(c, nxt, n_ca, CA_C, ANGLE_N_CA_C, PHI)
        n, ca, c = nxt, n_ca, n_c
    return residues


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 8
    serial = 1
    for k, atoms in enumerate(helix(count)):
        for name, xyz in zip(("N", "CA", "C", "O"), atoms):
            sys.stdout.write("ATOM  %5d  %-3s ALA A%4d    %8.3f%8.3f%8.3f  1.00  0.00           %s\n"
                             % (serial, name, k + 1, xyz[0], xyz[1], xyz[2], name[0]))
            serial += 1
    sys.stdout.write("END\n")


if __name__ == "__main__":
    main()
