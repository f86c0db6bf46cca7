#!/usr/bin/env python3
"""Checks a bond map picture of one structure file against facts found
without the picture's code.

    check_bond_map.py WRITER QUELLTOR RSVG OUT_DIR FILE [NAME_HEX SHOWN]

WRITER writes the picture (write_bond_map INPUT OUTPUT [NAME]); the bonds
expected come from QUELLTOR's own text output for FILE, the residues, chains
and models from reading FILE's ATOM and MODEL lines here. NAME_HEX, the
title's bytes in hexadecimal (default: FILE), must show as SHOWN. RSVG is
rsvg-convert, or empty to skip the rendering (status 77 then).
"""

import os
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
import zlib

SVG = "{http://www.w3.org/2000/svg}"
XLINK = "{http://www.w3.org/1999/xlink}"
BOND_LINE = re.compile(rb"^hydrogen bond between: N of (\d+) \(seq -?\d+ \) and O of (\d+) \(seq -?\d+ \)$")

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


# ---- What the picture should show, found without it ----------------------

def bonds_from_tool(quelltor, path):
    """(donor, acceptor) of every bond line the tool prints for the file."""
    run = subprocess.run([quelltor, path], stdout=subprocess.PIPE, check=False)
    bonds = []
    for line in run.stdout.splitlines():
        match = BOND_LINE.match(line)
        if match:
            bonds.append((int(match.group(1)), int(match.group(2))))
    return bonds


def kind_of(donor, acceptor):
    return {4: "alpha", 3: "three-ten"}.get(donor - acceptor, "other")


def residues_of_file(path):
    """(chain, model) of every residue: an ATOM line of 54 bytes or more
    starts a residue when its resSeq or iCode differs from the line before;
    the model is the number of the last MODEL line before it (1 before any)."""
    residues = []
    model = 1
    previous = None
    with open(path, "rb") as f:
        for raw in f.read().replace(b"\r\n", b"\n").split(b"\n"):
            if raw.startswith(b"MODEL"):
                digits = re.match(rb"\s*(-?\d+)", raw[5:])
                model = int(digits.group(1)) if digits else 0
            if len(raw) < 54 or not raw.startswith(b"ATOM"):
                continue
            key = (raw[22:26], raw[26:27])
            if key != previous:
                residues.append((raw[21:22], model))
                previous = key
    return residues


# ---- Reading the picture ---------------------------------------------------

def numbers(text):
    return [float(v) for v in re.findall(r"-?\d+(?:\.\d+)?", text)]


def legend_colours(root):
    """Legend label (its first word) -> colour of the swatch before it."""
    legend = root.find(f".//{SVG}g[@class='legend']")
    colours = {}
    swatch = None
    for element in legend:
        if element.tag == SVG + "g" and element.get("fill"):
            swatch = element.get("fill")
        elif element.tag == SVG + "text" and swatch is not None:
            colours[element.text.split(",")[0]] = swatch
            swatch = None
    return colours


def marks_by_colour(root):
    """Colour -> sorted (x, y) of the marks, the colour being the fill of the
    nearest enclosing group that sets one."""
    marks = root.find(f".//{SVG}g[@class='marks']")
    found = {}

    def walk(element, fill):
        fill = element.get("fill", fill)
        for child in element:
            if child.tag == SVG + "use":
                found.setdefault(fill, []).append((int(child.get("x")), int(child.get("y"))))
            else:
                walk(child, fill)

    if marks is not None:
        walk(marks, None)
    return marks, {colour: sorted(points) for colour, points in found.items()}


# ---- The rendering ---------------------------------------------------------

def decode_png(data):
    """Width, height and rows of (r, g, b) of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    assert depth == 8 and colour_type in (2, 6), "unexpected PNG form"
    bpp = 4 if colour_type == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        filter_type = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if filter_type == 1:
                line[i] = (line[i] + a) & 0xFF
            elif filter_type == 2:
                line[i] = (line[i] + b) & 0xFF
            elif filter_type == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif filter_type == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def check_rendering(rsvg, svg_path, root, colours_expected):
    png_path = svg_path[:-4] + ".png"
    subprocess.run([rsvg, svg_path, "-o", png_path], check=True)
    with open(png_path, "rb") as f:
        width, height, rows = decode_png(f.read())
    check((width, height) == (round(float(root.get("width"))), round(float(root.get("height")))),
          f"rendered size {width}x{height}")
    seen = {}
    for row in rows:
        for pixel in row:
            seen[pixel] = seen.get(pixel, 0) + 1
    background = max(seen, key=seen.get)
    check(background == (255, 255, 255), f"background {background}")
    inked = sum(n for pixel, n in seen.items() if pixel != background)
    check(inked > 1000, f"only {inked} pixels drawn")
    for colour in colours_expected:
        rgb = tuple(int(colour[k:k + 2], 16) for k in (1, 3, 5))
        check(seen.get(rgb, 0) > 0, f"no pixel of the marks' colour {colour} in the rendering")


# ---- The checks ------------------------------------------------------------

def main():
    writer, quelltor, rsvg, out_dir, path = sys.argv[1:6]
    name = bytes.fromhex(sys.argv[6]) if len(sys.argv) > 6 else os.fsencode(path)
    os.makedirs(out_dir, exist_ok=True)
    svg_path = os.path.join(out_dir, os.path.basename(path) + ".svg")
    subprocess.run([writer, path, svg_path, name], check=True)
    with open(svg_path, "rb") as f:
        document = f.read()
    check(all(b < 0x80 for b in document), "bytes beyond ASCII in the document")
    root = ET.fromstring(document)  # raises on XML that is not well-formed
    check(root.tag == SVG + "svg", "root is not svg")
    check(not any(e.tag == SVG + "script" for e in root.iter()), "a script")
    check(not re.search(rb"(?:href|src)=\"(?!#)", document), "a reference outside the document")

    # The title: the name as given, escaped and shown as text.
    shown = sys.argv[7] if len(sys.argv) > 7 else path
    title = root.find(SVG + "title").text
    visible = root.find(f".//{SVG}text[@class='title']").text
    check(title.startswith(shown + ": "), f"title {title!r}, name shown {shown!r}")
    check(visible == shown, f"visible title {visible!r}, expected {shown!r}")

    # The marks: one per bond, at (donor, acceptor), in its kind's colour.
    bonds = bonds_from_tool(quelltor, path)
    legend = legend_colours(root)
    kinds = {"alpha": legend.get("\u03b1-helix"), "three-ten": legend.get("3\u2081\u2080-helix"),
             "other": legend.get("other")}
    check(len(set(kinds.values())) == 3 and None not in kinds.values(), f"legend colours {legend}")
    expected = {}
    for donor, acceptor in bonds:
        expected.setdefault(kinds[kind_of(donor, acceptor)], []).append((donor, acceptor))
    expected = {colour: sorted(points) for colour, points in expected.items()}
    marks, found = marks_by_colour(root)
    check(found.keys() <= set(kinds.values()) | {None}, f"mark colours {list(found)}")
    for colour in set(expected) | set(found):
        got = found.get(colour, [])
        want = expected.get(colour, [])
        check(got == want, f"colour {colour}: {len(got)} marks, {len(want)} bonds"
                           f" (first differing: {sorted(set(got) ^ set(want))[:3]})")

    # The counts in the title, from the bond list and the file's residues.
    residues = residues_of_file(path)
    counts = root.find(f".//{SVG}text[@class='counts']").text
    per_kind = {k: sum(1 for b in bonds if kind_of(*b) == k) for k in kinds}
    check(counts.startswith(f"{len(bonds)} bond"), f"counts {counts!r}, {len(bonds)} bonds")
    check(f"{len(residues)} residue" in counts, f"counts {counts!r}, {len(residues)} residues")
    if bonds:
        check(f"{per_kind['alpha']} \u03b1-helix, {per_kind['three-ten']} 3\u2081\u2080, "
              f"{per_kind['other']} other" in counts, f"counts {counts!r}, per kind {per_kind}")

    # Marks in residue units, mapped onto the plot square: N residues span
    # its side, the acceptor axis pointing up from the bottom left corner.
    plot = root.find(f".//{SVG}rect[@class='plot']")
    left, top = float(plot.get("x")), float(plot.get("y"))
    side = float(plot.get("width"))
    if residues:
        tx, ty, sx, sy = numbers(marks.get("transform"))
        cell = side / len(residues)
        check(abs(tx - left) < 1e-6 and abs(ty - (top + side)) < 1e-6, "marks' origin")
        check(abs(sx - cell) * len(residues) < 0.01 and abs(sy + cell) * len(residues) < 0.01,
              f"marks' scale {sx} {sy}, cell {cell}")

    # Boundaries: where the chain or the model changes, across the plot.
    wanted = {}
    for r in range(1, len(residues)):
        if residues[r][1] != residues[r - 1][1]:
            wanted[r] = "model-boundary"
        elif residues[r][0] != residues[r - 1][0]:
            wanted[r] = "chain-boundary"
    drawn = {}
    for line in root.iter(SVG + "path"):
        if line.get("class") in ("model-boundary", "chain-boundary"):
            r = int(line.get("data-residue"))
            drawn[r] = line.get("class")
            x, y_top, y_bottom, x_left, y, x_right = numbers(line.get("d"))
            cell = side / len(residues)
            check(abs(x - (left + r * cell)) < 0.02 and abs(y - (top + side - r * cell)) < 0.02,
                  f"boundary {r} at {x}, {y}")
            check((y_top, y_bottom, x_left, x_right) == (top, top + side, left, left + side),
                  f"boundary {r} does not span the plot")
    check(drawn == wanted, f"boundaries drawn {drawn}, expected {wanted}")

    # Nothing to draw is said in words.
    message = root.find(f".//{SVG}text[@class='empty']")
    if not residues:
        check(message is not None and message.text == "no residues", "no 'no residues'")
    elif not bonds:
        check(message is not None and message.text == "no hydrogen bonds", "no 'no hydrogen bonds'")
    else:
        check(message is None, "an empty-picture message with bonds drawn")

    skipped = not rsvg
    if not skipped:
        check_rendering(rsvg, svg_path, root, expected.keys())

    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    if skipped:
        print("rsvg-convert not found: rendering not checked")
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
