#!/usr/bin/env python3
"""Writes the ensemble fixtures of the models-apart and occupancy cases.

    make_ensembles.py DATA_DIR

Deterministic; standard library only. Both files are committed; run this
again after changing it.

- ensemble_edges.pdb, from the two models of 1l2y_two_models.pdb: model 1
  as it is; model 2 renumbered so that its first residue has the number of
  model 1's last (20), which the reader groups with it when the models are
  searched together; model 3 without atoms; model 4, the first three
  residues of model 1 with the third cut to its N and CA (a hydrogen copied
  rather than placed, an acceptor short of its fourth atom at the model's
  end); model 5, model 2 as it is.
- occupancy_three_models.pdb, the ideal helix of 8 residues three times:
  in model 1 residue 1 is moved 50 A along x, so its O takes no bond there;
  models 2 and 3 are the helix itself. So 5->1 occurs in 2 of 3 models and
  first in model 2, after the three bonds of model 1; every other bond in all
  three, each with the numbers of the helix.
"""
import os
import subprocess
import sys


def atom_lines(path):
    """The ATOM lines of each model of `path`, in order."""
    models, current = [], None
    with open(path, "rb") as f:
        for line in f:
            if line.startswith(b"MODEL "):
                current = []
                models.append(current)
            elif line.startswith(b"ATOM") and current is not None:
                current.append(line)
    return models


def renumbered(line, shift):
    seq = int(line[22:26]) + shift
    return line[:22] + b"%4d" % seq + line[26:]


def moved(line, dx):
    x = float(line[30:38]) + dx
    return line[:30] + b"%8.3f" % x + line[38:]


def write_models(path, models):
    with open(path, "wb") as f:
        for number, lines in models:
            f.write(b"MODEL     %4d\n" % number)
            f.writelines(lines)
            f.write(b"ENDMDL\n")
        f.write(b"END\n")


def main():
    data = sys.argv[1]
    first, second = atom_lines(os.path.join(data, "1l2y_two_models.pdb"))
    short = [line for line in first if int(line[22:26]) <= 2]
    short += [line for line in first if int(line[22:26]) == 3][:2]
    write_models(os.path.join(data, "ensemble_edges.pdb"), [
        (1, first),
        (2, [renumbered(line, 19) for line in second]),
        (3, []),
        (4, short),
        (5, second),
    ])
    helix_tool = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "ideal_helix.py")
    helix = [line for line in subprocess.run([sys.executable, helix_tool, "8"], check=True,
                                             stdout=subprocess.PIPE).stdout.splitlines(True)
             if line.startswith(b"ATOM")]
    displaced = [moved(line, 50.0) if int(line[22:26]) == 1 else line for line in helix]
    write_models(os.path.join(data, "occupancy_three_models.pdb"),
                 [(1, displaced), (2, helix), (3, helix)])


if __name__ == "__main__":
    main()
