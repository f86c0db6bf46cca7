"""The bonds of every frame of a trajectory, from the shell.

    python3 -m quelltor.frames TOPOLOGY TRAJECTORY [--format=tsv|jsonl|occupancy]
                               [--atoms=name|positional] [--hydrogens=placed|file]
                               [--start=N] [--stop=N] [--step=N] [--block=N] [--threads=N]

MDAnalysis (Debian python3-mdanalysis) reads the trajectory, in any format
it reads (XTC, DCD, TRR, NetCDF, a multi-model PDB file as its own
trajectory: give it twice); the atoms searched are the topology's ATOM
records (its protein where the format has no record types). The rows are
those of the tool's --format=tsv or jsonl with a `frame` field, the
trajectory's frame number, in place of `file`; occupancy writes the tool's
--format=occupancy rows over the selected frames, the trajectory named in
`file`. Frames are read and written in blocks, so memory stays bounded by
the block (occupancy holds the table). --atoms and --hydrogens choose the
roles as the tool's options do: by name (the default; the topology's
alternate locations are read, the first conformer of each residue kept) or
by position, and placed hydrogens (the default) or the topology's own.

Exit status: 0; 1 when the trajectory cannot be read or the search fails
on an angle (the rows before it are written, then the message on standard
error); 2 for a bad command line.
"""

import argparse
import math
import sys
from typing import Any, BinaryIO, List, Sequence

import numpy as np

import quelltor
import quelltor.mdanalysis

_TSV_ESCAPES = {"\t": "\\t", "\n": "\\n", "\r": "\\r", "\\": "\\\\"}
_JSON_ESCAPES = {'"': '\\"', "\\": "\\\\", "\b": "\\b", "\f": "\\f", "\n": "\\n", "\r": "\\r",
                 "\t": "\\t"}


def tsv_field(text: str) -> bytes:
    """A text field as the tool writes it in TSV: tab, line feed, carriage
    return and backslash escaped, other bytes below 0x20 as \\xhh; the
    characters are the file's bytes (Latin-1)."""
    out = []
    for c in text:
        if c in _TSV_ESCAPES:
            out.append(_TSV_ESCAPES[c])
        elif ord(c) < 0x20:
            out.append("\\x%02x" % ord(c))
        else:
            out.append(c)
    return "".join(out).encode("latin-1")


def json_string(text: str) -> bytes:
    """A text field as the tool writes it in JSON: valid UTF-8 copied, a
    byte outside it as the code point of the same value."""
    out = ['"']
    for c in text.encode("latin-1").decode("utf-8", "surrogateescape"):
        code = ord(c)
        if 0xDC80 <= code <= 0xDCFF:
            out.append("\\u%04x" % (code - 0xDC00))
        elif c in _JSON_ESCAPES:
            out.append(_JSON_ESCAPES[c])
        elif code < 0x20:
            out.append("\\u%04x" % code)
        else:
            out.append(c)
    out.append('"')
    return "".join(out).encode("utf-8")


def fixed(value: float, decimals: int) -> bytes:
    """printf's %.Nf, -nan included."""
    if math.isnan(value):
        return b"-nan" if math.copysign(1.0, value) < 0 else b"nan"
    return b"%.*f" % (decimals, value)


def _code(value: str) -> str:
    return value if value != " " else ""


_INTEGERS = {"frame", "donor", "donor_model", "donor_seq", "acceptor", "acceptor_model",
             "acceptor_seq", "count"}
_DECIMALS = {"h_o": 3, "n_o": 3, "angle": 2, "energy": 2, "fraction": 3}


def tsv_rows(table: np.ndarray, names: Sequence[str], first: List[bytes]) -> bytes:
    lines = []
    columns = [table[name].tolist() for name in names]
    for k in range(len(table)):
        cells = list(first)
        for name, column in zip(names, columns):
            value = column[k]
            if name in _INTEGERS:
                cells.append(b"%d" % value)
            elif name in _DECIMALS:
                cells.append(fixed(value, _DECIMALS[name]))
            else:
                cells.append(tsv_field(value))
        lines.append(b"\t".join(cells) + b"\n")
    return b"".join(lines)


def jsonl_rows(table: np.ndarray) -> bytes:
    names = table.dtype.names
    columns = [table[name].tolist() for name in names]
    lines = []
    for k in range(len(table)):
        parts = []
        for name, column in zip(names, columns):
            value = column[k]
            if name in _INTEGERS:
                text = b"%d" % value
            elif name in _DECIMALS:
                text = fixed(value, _DECIMALS[name]) if math.isfinite(value) else b"null"
            else:
                text = json_string(value)
            parts.append(b'"' + name.encode() + b'":' + text)
        lines.append(b"{" + b",".join(parts) + b"}\n")
    return b"".join(lines)


def universe(topology: str, trajectory: str) -> Any:
    """MDAnalysis' universe of the two files, or of one multi-model file."""
    import MDAnalysis

    if trajectory == topology:
        return MDAnalysis.Universe(topology)
    return MDAnalysis.Universe(topology, trajectory)


def run(arguments: Sequence[str], out: BinaryIO) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m quelltor.frames",
                                     description="Backbone hydrogen bonds of every frame.")
    parser.add_argument("topology")
    parser.add_argument("trajectory")
    parser.add_argument("--format", choices=("tsv", "jsonl", "occupancy"), default="tsv")
    parser.add_argument("--atoms", choices=("name", "positional"), default="name")
    parser.add_argument("--hydrogens", choices=("placed", "file"), default="placed")
    parser.add_argument("--start", type=int)
    parser.add_argument("--stop", type=int)
    parser.add_argument("--step", type=int)
    parser.add_argument("--block", type=int, default=100)
    parser.add_argument("--threads", type=int)
    args = parser.parse_args(arguments)
    if args.hydrogens == "file" and args.atoms == "positional":
        parser.error("--hydrogens chooses the hydrogens of atoms by name, not with "
                     "--atoms=positional")
    roles = {"atoms": args.atoms, "hydrogens": args.hydrogens}
    try:
        atoms = quelltor.mdanalysis.protein_atoms(universe(args.topology, args.trajectory))
    except Exception as e:  # MDAnalysis raises many kinds for a file it cannot read
        sys.stderr.write("Error in Reading %s: %s\n" % (args.trajectory, e))
        return 1
    names = ("frame",) + quelltor.BOND_FIELDS
    if args.format == "tsv":
        out.write(b"\t".join(n.encode() for n in names) + b"\n")
    elif args.format == "occupancy":
        out.write(b"\t".join(n.encode() for n in ("file",) + quelltor.OCCUPANCY_FIELDS) + b"\n")
    tables = []
    status = 0
    frames = len(quelltor.mdanalysis._frame_numbers(atoms.universe.trajectory, args.start,
                                                    args.stop, args.step))
    try:
        for table in quelltor.mdanalysis.blocks(atoms, args.start, args.stop, args.step,
                                                args.block, args.threads, **roles):
            if args.format == "tsv":
                out.write(tsv_rows(table, names, []))
            elif args.format == "jsonl":
                out.write(jsonl_rows(table))
            else:
                tables.append(table)
    except quelltor.AngleError as e:
        if args.format == "occupancy":
            tables.append(e.bonds)
        elif e.bonds is not None:
            out.write(tsv_rows(e.bonds, names, []) if args.format == "tsv" else jsonl_rows(e.bonds))
        out.flush()
        sys.stderr.write("%s\n" % e)
        status = 1
    if args.format == "occupancy" and frames > 0:
        table = np.concatenate(tables) if tables else quelltor.mdanalysis.topology(
            atoms, **roles).hbonds(np.zeros((0, len(atoms), 3), np.float32))
        occupancy = quelltor.occupancy(table, frames)
        out.write(tsv_rows(occupancy, quelltor.OCCUPANCY_FIELDS, [tsv_field(args.trajectory)]))
    out.flush()
    return status


def main() -> int:
    return run(sys.argv[1:], sys.stdout.buffer)


if __name__ == "__main__":
    sys.exit(main())
