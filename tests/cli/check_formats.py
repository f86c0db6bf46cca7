#!/usr/bin/env python3
"""The annotated rows of real and synthetic structures against the model.

    check_formats.py TOOL MODEL DATA_DIR FIXTURE...

For each fixture (a PDB file in DATA_DIR), `TOOL --format=tsv
--models=together FIXTURE` and `--format=jsonl` must write exactly the rows
that MODEL
(tools/bond_model.py, an independent model of the rules in exact arithmetic)
computes, whatever the status (a fixture may end in a failure; its rows are
those before it). Every JSON line must be strict UTF-8 and parse as one JSON
object with the fields in their order and the values of its TSV row: a TSV
field's bytes, its escapes undone, read as UTF-8 with each byte outside it
taken as the code point of the same value; a number equal to the TSV one,
or null where the TSV number is not finite.
"""
import codecs
import json
import math
import subprocess
import sys

from cli_check import report


def _byte_as_code_point(error):
    bad = error.object[error.start:error.end]
    return "".join(chr(b) for b in bad), error.end


codecs.register_error("code_point", _byte_as_code_point)

TSV_ESCAPES = {b"t": b"\t", b"n": b"\n", b"r": b"\r", b"\\": b"\\"}


def tsv_bytes(cell):
    """A TSV field's bytes, its escapes undone."""
    out, at = bytearray(), 0
    while at < len(cell):
        if cell[at:at + 1] != b"\\":
            out += cell[at:at + 1]
            at += 1
        elif cell[at + 1:at + 2] == b"x":
            out.append(int(cell[at + 2:at + 4], 16))
            at += 4
        else:
            out += TSV_ESCAPES[cell[at + 1:at + 2]]
            at += 2
    return bytes(out)


def same_value(value, cell):
    if isinstance(value, str):
        return value == tsv_bytes(cell).decode("utf-8", "code_point")
    if value is None:
        return not math.isfinite(float(cell))
    if isinstance(value, int):
        return b"%d" % value == cell
    return value == float(cell)


def compare_rows(name, tsv, jsonl):
    lines = tsv.splitlines()
    header, rows = lines[0].split(b"\t"), jsonl.splitlines()
    if len(rows) != len(lines) - 1:
        return ["%s: %d JSON lines, %d TSV rows" % (name, len(rows), len(lines) - 1)]
    problems = []
    for row, line in zip(rows, lines[1:]):
        try:
            record = json.loads(row.decode("utf-8", "strict"))
        except (UnicodeDecodeError, ValueError) as error:
            problems.append("%s: not a JSON line in UTF-8 (%s): %r" % (name, error, row))
            continue
        if [k.encode() for k in record] != header:
            problems.append("%s: keys %s" % (name, list(record)))
            continue
        for key, cell in zip(record, line.split(b"\t")):
            if not same_value(record[key], cell):
                problems.append("%s: %s is %r in JSON, %r in TSV" % (name, key, record[key], cell))
    return problems


def main():
    tool, model, data = sys.argv[1:4]
    failures = []
    for fixture in sys.argv[4:]:
        outputs = {}
        for form in ("tsv", "jsonl"):
            run = subprocess.run([tool, "--atoms=positional", "--format=" + form, "--models=together", fixture], cwd=data,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            expected = subprocess.run([sys.executable, model, "--format=" + form, fixture],
                                      cwd=data, stdout=subprocess.PIPE).stdout
            if run.stdout != expected:
                failures.append("%s --format=%s differs from the model:\n%s\nmodel:\n%s" % (
                    fixture, form, run.stdout.decode("utf-8", "replace")[:2000],
                    expected.decode("utf-8", "replace")[:2000]))
            outputs[form] = run.stdout
        failures += compare_rows(fixture, outputs["tsv"], outputs["jsonl"])
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
