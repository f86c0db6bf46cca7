#!/usr/bin/env python3
"""--models=apart against the split form, in every format.

    check_models_apart.py TOOL DATA_DIR SCRATCH_DIR [ARCHIVE_DIR]

Each ensemble is split at its MODEL records into one file per model (a
model without atoms gives an empty file) and each file run on its own; their
outputs, joined in model order with each model's residue numbers moved on by
the residues of the models before it, its model number put back and the
file name of the whole, must equal what `--models=apart` writes for the
whole file, in text, TSV and JSON Lines, with 1 and 8 threads. The bond map
of each model (--format=svg --model=N) must place exactly the marks of its
file's map. The classic form and --models=together must still give one and
the same output. An mmCIF form of each ensemble (tools/pdb_to_cif.py) must
give the rows of its PDB form. ARCHIVE_DIR adds the larger ensembles of the
shared data when they lie there.
"""
import gzip
import json
import os
import subprocess
import sys

from cli_check import BOND_LINE, report, run

FIXTURES = ["ensemble_edges.pdb", "1l2y_two_models.pdb", "occupancy_three_models.pdb",
            "1lcd.pdb.gz"]
ARCHIVE = ["pdb/1l2y.pdb", "pdb/2mi7.pdb", "pdb-more/1aq5.pdb", "pdb-more/1gya.pdb",
           "pdb-more/2juy.pdb", "pdb-more/2axd.pdb"]
ARCHIVE_CIF = [("cif/1l2y.cif", "pdb/1l2y.pdb")]


def read_input(path):
    with open(path, "rb") as f:
        data = f.read()
    return gzip.decompress(data) if data[:2] == b"\x1f\x8b" else data


def atoi(text):
    """C's atoi: blanks, a sign, then digits; 0 without any."""
    text = text.lstrip(b" \t\n\v\f\r")
    sign, digits = 1, b""
    if text[:1] in (b"+", b"-"):
        sign, text = (-1 if text[:1] == b"-" else 1), text[1:]
    for byte in text:
        if not 48 <= byte <= 57:
            break
        digits += bytes([byte])
    return sign * int(digits) if digits else 0


def split_models(data):
    """(model number, the lines of the model) per MODEL record, as the reader
    numbers a model: atoi of what follows the word."""
    models = []
    for line in data.split(b"\n"):
        if line[:5] == b"MODEL" and line[5:6] in (b"", b" ", b"\t"):
            models.append((atoi(line[5:]), []))
        elif line.startswith(b"ENDMDL"):
            continue
        elif models:
            models[-1][1].append(line)
    return models


def residue_count(lines):
    """Residues of a file of these lines, grouped as the reader groups them."""
    count, last = 0, None
    for line in lines:
        if len(line) < 54 or not line.startswith(b"ATOM"):
            continue
        key = (atoi(line[22:26]), line[26:27])
        if key != last:
            count += 1
        last = key
    return count


def tool_out(tool, args, cwd=None):
    # Models apart against the classic form of each model, which takes the
    # atoms by position.
    if args and args[0].startswith("--"):
        args = ["--atoms=positional"] + args
    result = run([tool] + args, cwd=cwd)
    return result.returncode, result.stdout, result.stderr


def shifted_text(out, offset):
    lines = []
    for line in out.splitlines(True):
        m = BOND_LINE.fullmatch(line)
        donor, dseq, acceptor, aseq = (int(g) for g in m.groups())
        lines.append(b"hydrogen bond between: N of %d (seq %d ) and O of %d (seq %d )\n"
                     % (donor + offset, dseq, acceptor + offset, aseq))
    return b"".join(lines)


def shifted_tsv(out, offset, model, name):
    rows = []
    for row in out.splitlines(True)[1:]:
        cells = row.split(b"\t")
        cells[0] = name
        cells[1] = b"%d" % (int(cells[1]) + offset)
        cells[8] = b"%d" % (int(cells[8]) + offset)
        cells[2] = cells[9] = b"%d" % model
        rows.append(b"\t".join(cells))
    return b"".join(rows)


def shifted_jsonl(out, offset, model, name):
    rows = []
    for line in out.splitlines():
        row = json.loads(line)
        row["file"] = name
        row["donor"] += offset
        row["acceptor"] += offset
        row["donor_model"] = row["acceptor_model"] = model
        rows.append(list(row.items()))
    return rows


def marks(svg):
    return [line for line in svg.splitlines() if line.startswith(b"<use")]


def check_ensemble(tool, path, name, scratch, failures):
    """The whole file `path` (shown as `name`) against its split form."""
    models = split_models(read_input(path))
    if len(models) < 2:
        failures.append("%s: not an ensemble" % name)
        return
    stem = os.path.join(scratch, os.path.basename(name).split(".")[0])
    text, tsv, jsonl, offset = b"", b"", [], 0
    parts = []
    for k, (number, lines) in enumerate(models):
        part = "%s_model%d.pdb" % (stem, k + 1)
        with open(part, "wb") as f:
            f.write(b"\n".join(lines) + b"\n")
        parts.append((number, part, offset))
        text += shifted_text(tool_out(tool, [part])[1], offset)
        tsv += shifted_tsv(tool_out(tool, ["--format=tsv", part])[1], offset, number,
                           name.encode())
        jsonl += shifted_jsonl(tool_out(tool, ["--format=jsonl", part])[1], offset, number, name)
        offset += residue_count(lines)
    cwd = os.path.dirname(path) if os.path.basename(path) == name else None
    target = name if cwd else path
    for threads in ("--threads=1", "--threads=8"):
        status, out, err = tool_out(tool, ["--models=apart", threads, target], cwd)
        if (status, out, err) != (0, text, b""):
            failures.append("%s %s: text differs from the split form (%d against %d bytes, "
                            "status %d, %r)" % (name, threads, len(out), len(text), status, err))
        out = tool_out(tool, ["--format=tsv", threads, target], cwd)[1]
        if out.split(b"\n", 1)[1] != tsv:
            failures.append("%s %s: TSV differs from the split form" % (name, threads))
        out = tool_out(tool, ["--format=jsonl", "--models=apart", threads, target], cwd)[1]
        if [list(json.loads(line).items()) for line in out.splitlines()] != jsonl:
            failures.append("%s %s: JSON Lines differ from the split form" % (name, threads))
    for number, part, _ in parts:
        whole = tool_out(tool, ["--format=svg", "--model=%d" % number, target], cwd)
        if residue_count(read_input(part).split(b"\n")) == 0:
            # A model without atoms is no run of atoms: there is nothing to draw.
            if whole[:2] != (1, b"") or b"has no model %d" % number not in whole[2]:
                failures.append("%s: model %d has no atoms, yet %r" % (name, number, whole[2]))
            continue
        alone = tool_out(tool, ["--format=svg", part])
        if whole[0] != 0 or marks(whole[1]) != marks(alone[1]):
            failures.append("%s: the map of model %d differs from its file's" % (name, number))
        if b", model %d of " % number not in whole[1]:
            failures.append("%s: the map of model %d does not say so" % (name, number))
    classic = tool_out(tool, [target], cwd)
    together = tool_out(tool, ["--models=together", target], cwd)
    if classic != together:
        failures.append("%s: the classic form and --models=together differ" % name)


def check_cif(tool, cif, pdb, failures):
    """The mmCIF form of an ensemble gives the rows of its PDB form."""
    rows = []
    for path in (cif, pdb):
        out = tool_out(tool, ["--format=tsv", "--models=apart", path])[1]
        rows.append([row.split(b"\t", 1)[1] for row in out.splitlines()[1:]])
    if rows[0] != rows[1] or not rows[0]:
        failures.append("%s: %d rows apart, its PDB form %d" % (cif, len(rows[0]), len(rows[1])))


def main():
    tool = os.path.abspath(sys.argv[1])
    data, scratch = sys.argv[2], sys.argv[3]
    archive = sys.argv[4] if len(sys.argv) > 4 else None
    os.makedirs(scratch, exist_ok=True)
    failures = []
    for fixture in FIXTURES:
        check_ensemble(tool, os.path.join(data, fixture), fixture, scratch, failures)
    to_cif = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                          "pdb_to_cif.py")
    for fixture in ("ensemble_edges.pdb", "1l2y_two_models.pdb"):
        cif = os.path.join(scratch, fixture.replace(".pdb", ".cif"))
        subprocess.run([sys.executable, to_cif, os.path.join(data, fixture), cif], check=True)
        check_cif(tool, cif, os.path.join(data, fixture), failures)
    if archive and os.path.isdir(archive):
        for entry in ARCHIVE:
            path = os.path.join(archive, entry)
            if os.path.exists(path):
                check_ensemble(tool, path, path, scratch, failures)
        for cif, pdb in ARCHIVE_CIF:
            if os.path.exists(os.path.join(archive, cif)):
                check_cif(tool, os.path.join(archive, cif), os.path.join(archive, pdb), failures)
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
