#!/usr/bin/env python3
"""The annotated rows are those of the structure, whatever form it came in.

    check_input_forms.py TOOL REPO_DIR SCRATCH_DIR

`--format=tsv` of ubiquitin as PDB, as mmCIF, gzip-compressed and from
standard input must give the same rows but for the file field, which names
each input as given ("-" for standard input). The two-model Trp-cage
fixture and its mmCIF form (written by tools/pdb_to_cif.py, with
pdbx_PDB_model_num) must agree as well, model numbers 1 and 2 included.
A file whose name holds a tab and a byte outside UTF-8 is named with the
TSV escape, the JSON code point, and as it stands before the colon of text.
"""
import gzip
import os
import shutil
import subprocess
import sys

from cli_check import report, run


def rows(tool, path, cwd, stdin=None):
    result = run([tool, "--format=tsv", path], cwd, stdin)
    lines = result.stdout.splitlines()
    names = {line.split(b"\t", 1)[0] for line in lines[1:]}
    found = [line.split(b"\t", 1)[1] for line in lines[1:]]
    return result.returncode, result.stderr, found, names


def main():
    tool, repo, scratch = [os.path.abspath(a) for a in sys.argv[1:4]]
    os.makedirs(scratch, exist_ok=True)
    data = os.path.join(repo, "tests", "data")
    with open(os.path.join(data, "1ubq.pdb"), "rb") as f:
        pdb = f.read()
    with open(os.path.join(data, "1ubq.cif.gz"), "rb") as f:
        cif_gz = f.read()
    forms = [("1ubq.pdb", None, b"1ubq.pdb"), ("1ubq.cif", None, b"1ubq.cif"),
             ("1ubq.cif.gz", None, b"1ubq.cif.gz"), ("-", pdb, b"-"),
             ("-", gzip.compress(pdb), b"-"), ("-", cif_gz, b"-")]
    failures = []
    first = None
    for path, stdin, name in forms:
        status, err, found, names = rows(tool, path, data, stdin)
        if status != 0 or err or names != {name} or len(found) < 40:
            failures.append("%s: status %d, %r, names %s, %d rows" % (
                path, status, err[:100], names, len(found)))
        first = found if first is None else first
        if found != first:
            failures.append("%s%s: rows differ from 1ubq.pdb's" % (
                path, " (standard input)" if stdin else ""))

    cif = os.path.join(scratch, "1l2y_two_models.cif")
    subprocess.run([sys.executable, os.path.join(repo, "tools", "pdb_to_cif.py"),
                    os.path.join(data, "1l2y_two_models.pdb"), cif], check=True)
    pdb_rows = rows(tool, os.path.join(data, "1l2y_two_models.pdb"), data)[2]
    cif_rows = rows(tool, cif, data)[2]
    models = {row.split(b"\t")[1] for row in pdb_rows} | {row.split(b"\t")[8] for row in pdb_rows}
    if pdb_rows != cif_rows or models != {b"1", b"2"}:
        failures.append("two models: mmCIF rows differ from PDB rows, or models %s" % models)
    odd = os.path.join(os.fsencode(scratch), b"a\tb\xe9.pdb")
    shutil.copy(os.path.join(data, "worked_example.pdb"), odd)
    wanted = {"tsv": b"a\\tb\xe9.pdb\t2\t", "jsonl": b'{"file":"a\\tb\\u00e9.pdb","donor":2,',
              "text": b"a\tb\xe9.pdb:hydrogen bond between: N of 2 (seq 9 ) and O of 0 (seq 7 )\n"}
    for form, start in wanted.items():
        result = run([tool, "--format=" + form, os.path.basename(odd)]
                     + (["/dev/null"] if form == "text" else []), scratch)
        body = result.stdout.split(b"\n", 1)[1] if form == "tsv" else result.stdout
        if result.returncode != 0 or not body.startswith(start):
            failures.append("a name with a tab, --format=%s: %r" % (form, result.stdout[:300]))
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
