#!/usr/bin/env python3
"""Writes the ATOM and HETATM records of a PDB file as a PDBx/mmCIF _atom_site loop.

    tools/pdb_to_cif.py IN.pdb[.gz] OUT.cif [--tile N] [--pdb-out OUT.pdb]
                        [--layout short|archive]

The coordinates are copied as text, so both files hold the same digits and
read to the same floats. The short layout (the default) writes 19 columns,
one blank between values; the archive layout writes the 21 columns that
wwPDB entries carry, in their order (group_PDB first, label_entity_id and
pdbx_formal_charge among them), every value padded to its column's widest
value and every line ending in a blank, as the archive's files are written. With --tile N the structure is written N times, copy
k moved by k * 150 A along x (the moved coordinates are formatted once, to
three decimals, and written alike into both files); --pdb-out writes the same
records as a PDB file, so that a large structure exists in both formats.
Standard library only.
"""
import argparse
import gzip

SHIFT = 150.0
COLUMNS = [
    "group_PDB", "id", "type_symbol", "label_atom_id", "label_alt_id", "label_comp_id",
    "label_asym_id", "label_seq_id", "pdbx_PDB_ins_code", "Cartn_x", "Cartn_y", "Cartn_z",
    "occupancy", "B_iso_or_equiv", "auth_seq_id", "auth_comp_id", "auth_asym_id",
    "auth_atom_id", "pdbx_PDB_model_num",
]
ARCHIVE_COLUMNS = [
    "group_PDB", "id", "type_symbol", "label_atom_id", "label_alt_id", "label_comp_id",
    "label_asym_id", "label_entity_id", "label_seq_id", "pdbx_PDB_ins_code", "Cartn_x",
    "Cartn_y", "Cartn_z", "occupancy", "B_iso_or_equiv", "pdbx_formal_charge", "auth_seq_id",
    "auth_comp_id", "auth_asym_id", "auth_atom_id", "pdbx_PDB_model_num",
]


def cif_value(text, null="?"):
    """A CIF 1.1 token for `text`: bare when it can be, else quoted; `null` for nothing."""
    if text == "":
        return null
    plain = (" " not in text and "\t" not in text and text[0] not in "_#$'\";[]"
             and text not in (".", "?") and not text.lower().startswith(("data_", "save_"))
             and text.lower() not in ("loop_", "stop_", "global_"))
    if plain:
        return text
    return "'" + text + "'" if "'" not in text else '"' + text + '"'


def records(path):
    """(line, model) for every ATOM/HETATM line of the file, in file order."""
    model = 1
    with (gzip.open if path.endswith(".gz") else open)(path, "rb") as f:
        for raw in f:
            line = raw.decode("latin-1").rstrip("\r\n")
            if line.startswith("MODEL "):
                model = int(line[10:14] or 1)
            if line.startswith(("ATOM", "HETATM")) and len(line) >= 54:
                yield line, model


def formal_charge(text):
    """The PDB charge field ("2+", "1-") as the archive writes it ("2", "-1"), or "?"."""
    text = text.strip()
    if len(text) == 2 and text[0].isdigit() and text[1] in "+-":
        return text[0] if text[1] == "+" else "-" + text[0]
    return "?"


def tiled(source, tile):
    """(PDB line, model, serial, x, y, z) of every record of every copy."""
    serial = 0
    for k in range(tile):
        for line, model in source:
            serial += 1
            x, y, z = line[30:38].strip(), line[38:46].strip(), line[46:54].strip()
            if k:
                x = "%.3f" % (float(x) + k * SHIFT)
                line = line[:30] + "%8s" % x + line[38:]
            yield line, model, serial, x, y, z


def names(line):
    """group, atom name, residue name, chain and residue number of a record."""
    group = "ATOM" if line.startswith("ATOM") else "HETATM"
    return group, line[12:16].strip(), line[17:20].strip(), line[21].strip(), line[22:26].strip()


def short_row(line, model, serial, x, y, z):
    group, name, comp, chain, seq = names(line)
    values = [
        group, str(serial), line[76:78].strip(), name, "", comp,
        chain, seq, line[26].strip(), x, y, z, line[54:60].strip(),
        line[60:66].strip(), seq, comp, chain, name, str(model),
    ]
    values[4] = cif_value(line[16].strip(), ".")  # no alternate location
    return [v if i == 4 else cif_value(v) for i, v in enumerate(values)]


def archive_row(line, model, serial, x, y, z):
    group, name, comp, chain, seq = names(line)
    padded = line.ljust(80)
    return [
        group, str(serial), cif_value(padded[76:78].strip()), cif_value(name),
        cif_value(line[16].strip(), "."), cif_value(comp), cif_value(chain), "1",
        cif_value(seq, "."), cif_value(line[26].strip()), x, y, z,
        cif_value(padded[54:60].strip()), cif_value(padded[60:66].strip()),
        formal_charge(padded[78:80]), cif_value(seq), cif_value(comp), cif_value(chain),
        cif_value(name), str(model),
    ]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pdb")
    parser.add_argument("cif")
    parser.add_argument("--tile", type=int, default=1)
    parser.add_argument("--pdb-out")
    parser.add_argument("--layout", choices=("short", "archive"), default="short")
    args = parser.parse_args()

    source = list(records(args.pdb))
    cif = open(args.cif, "w", newline="\n")
    pdb = open(args.pdb_out, "w", newline="\n") if args.pdb_out else None
    if args.layout == "short":
        cif.write("data_CONVERTED\n#\nloop_\n")
        cif.writelines("_atom_site.%s\n" % c for c in COLUMNS)
        for record in tiled(source, args.tile):
            cif.write(" ".join(short_row(*record)) + "\n")
            if pdb:
                pdb.write(record[0] + "\n")
        cif.write("#\n")
    else:
        # The widths first, then the rows padded to them.
        widths = [0] * len(ARCHIVE_COLUMNS)
        for record in tiled(source, args.tile):
            widths = [max(w, len(v)) for w, v in zip(widths, archive_row(*record))]
        cif.write("data_CONVERTED\n# \nloop_\n")
        cif.writelines("_atom_site.%s \n" % c for c in ARCHIVE_COLUMNS)
        for record in tiled(source, args.tile):
            values = archive_row(*record)
            cif.write("".join(v.ljust(w) + " " for v, w in zip(values, widths)) + "\n")
            if pdb:
                pdb.write(record[0] + "\n")
        cif.write("# \n")
    cif.close()
    if pdb:
        pdb.close()


if __name__ == "__main__":
    main()
