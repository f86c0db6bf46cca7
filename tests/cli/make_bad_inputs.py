#!/usr/bin/env python3
"""Writes the committed bad-input fixtures of the end-to-end table.

    make_bad_inputs.py DATA_DIR

Deterministic: the same bytes on every run. Each fixture is built from the
worked example (worked_example.pdb, three residues, one bond) or the ideal
helix (ideal_helix.pdb, eight residues, four bonds i -> i-4), so that its
expected output follows from the reading rules; tools/bond_model.py, an
independent model of the rules, wrote the expected files that are not simply
those of the source fixture, and the test cli.bond_model.* checks that it
still does.
"""
import os
import sys


def atom_lines(path):
    """The ATOM lines of a fixture, as bytes without their line ends."""
    with open(path, "rb") as f:
        return [line.rstrip(b"\r") for line in f.read().split(b"\n") if line.startswith(b"ATOM")]


def put(line, column, text):
    """`text` over the line from 1-based `column` on."""
    at = column - 1
    return line[:at] + text + line[at + len(text):]


class SplitMix64:
    """A fixed generator of its own, so the bytes never depend on Python's."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & (2**64 - 1)
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & (2**64 - 1)
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & (2**64 - 1)
        return z ^ (z >> 31)

    def bytes(self, n):
        return bytes(self.next() & 0xFF for _ in range(n))


def random_binary(seed, size, line_feeds):
    rng = SplitMix64(seed)
    data = bytearray(rng.bytes(size))
    data[0:2] = b"\x7fE"  # an ELF-like start: neither gzip's magic nor "data_"
    if not line_feeds:
        data = bytearray(b if b != 0x0A else 0x0B for b in data)
    # No line may begin with the record name.
    text = bytes(data).replace(b"\nATOM", b"\nATOm")
    return text


def main():
    data = sys.argv[1]
    worked = atom_lines(os.path.join(data, "worked_example.pdb"))
    helix = atom_lines(os.path.join(data, "ideal_helix.pdb"))
    files = {}

    files["empty.pdb"] = b""
    files["binary_random.bin"] = random_binary(1, 4096, line_feeds=True)
    files["binary_no_line_feed.bin"] = random_binary(2, 4096, line_feeds=False)
    # gzip's magic bytes, then no valid header (method 0, not deflate's 8).
    files["binary_gzip_magic.bin"] = b"\x1f\x8b\x00" + SplitMix64(3).bytes(1021)

    # Line lengths at the 54-byte limit, with LF and CR LF. The records of the
    # worked example come as 54 bytes + LF, 54 + CR LF and 53 + CR LF (the CR
    # is the 54th byte; the 53 bytes drop the last digit of z, "0.000" ->
    # "0.00"); all are accepted, and the bond is the worked example's. Two
    # decoys far away, 53 bytes + LF and 52 + CR LF, are skipped; accepted,
    # the first would take the O's place in residue 7 and the second the CA's
    # in residue 9, and the bond would be gone.
    forms = [b"\n", b"\r\n", b"\r\n"]
    out = []
    for k, line in enumerate(worked):
        form = forms[k % 3]
        body = line[:54] if form == b"\n" or k % 3 == 1 else line[:53]
        if k == 3:
            out.append(put(worked[3], 31, b"  90.000  90.000  90.000")[:53] + b"\n")
        if k == 9:
            out.append(put(worked[9], 31, b"  90.000  90.000  90.000")[:52] + b"\r\n")
        out.append(body + form)
    files["line_lengths.pdb"] = b"".join(out)

    # NUL bytes inside records. The C conversions stop at a NUL: the O of
    # residue 7 has y "  -3\0" + "9.0", which reads -3 as in the worked
    # example (-39 if the NUL were passed over, and the bond would be gone);
    # resSeq "  8\0" reads 8; NULs in the names and after column 54 change
    # nothing. A line "AT\0M..." is no record.
    lines = list(worked)
    lines[3] = put(lines[3], 39, b"  -3\x009.0")
    lines[4] = put(lines[4], 23, b"  8\x00")
    lines[5] = put(lines[5], 14, b"C\x00")
    lines[6] = put(lines[6], 60, b"\x00\x00")
    decoy = b"AT\x00M" + put(worked[3], 31, b"  90.000  90.000  90.000")[4:]
    files["nul_bytes.pdb"] = b"\n".join(lines[:3] + [decoy] + lines[3:]) + b"\n"

    # Coordinates that overflow or are infinite, in the helix: "inf" and
    # "-inf" put the O of residue 0 at infinity, "1e39" and "-1e39" (beyond
    # the largest float, so infinities too) the O of residue 1. Bonds 4 -> 0
    # and 5 -> 1 are gone; 6 -> 2 and 7 -> 3 stay.
    lines = list(helix)
    lines[3] = put(lines[3], 31, b"     inf    -inf")
    lines[7] = put(lines[7], 39, b"    1e39   -1e39")
    files["infinite_coordinates.pdb"] = b"\n".join(lines) + b"\n"

    # Negative zero: every 0.000 of the worked example, which puts its bond
    # atoms on the axes and in the plane z = 0, written as "-0", "-0.0" or
    # "-0.000" in turn. -0 equals 0 in every test, so the bond is the worked
    # example's.
    zeros = [b"      -0", b"    -0.0", b"  -0.000"]
    lines, n = [], 0
    for line in worked:
        for column in (31, 39, 47):
            if line[column - 1:column + 7] == b"   0.000":
                line = put(line, column, zeros[n % 3])
                n += 1
        lines.append(line)
    files["negative_zero.pdb"] = b"\n".join(lines) + b"\n"

    # Every atom of the helix on one point: each N coincides with the C
    # before it and its CA, so the placement divides 0 by 0, every hydrogen
    # is NaN and no pair passes the distance test: no output.
    files["one_point.pdb"] = b"".join(
        put(line, 31, b"   1.500  -2.250   3.000") + b"\n" for line in helix)

    # A line cut short in the middle of a residue: the CA line of residue 5
    # (seq 6, atom 22) ends after 40 bytes, so it is skipped and residue 5
    # has N, C, O: its C and O take the places of CA and C.
    lines = list(helix)
    lines[21] = lines[21][:40]
    files["cut_line_mid_residue.pdb"] = b"\n".join(lines) + b"\n"
    # The file itself cut in the middle of residue 7, in its C line and one
    # byte short of a record: the last line has 53 bytes and no line feed,
    # so it is skipped and residue 7 keeps N and CA. With fewer than three
    # atoms from its N on, its hydrogen is no placed one, and bond 7 -> 3 is
    # gone; taken as a record, the C would give the hydrogen its place and
    # the bond would be there.
    files["cut_file_mid_residue.pdb"] = b"\n".join(helix[:30] + [helix[30][:53]])

    for name, content in files.items():
        with open(os.path.join(data, name), "wb") as f:
            f.write(content)


if __name__ == "__main__":
    main()
