#!/usr/bin/env python3
"""The geometry built for WebAssembly gives the native results, bit for bit.

Builds tests/geometry/geometry_cases.cpp with the library's geometry sources
by em++ (where long double is binary128, so the extended steps are carried by
the software X87Extended), writes a table of cases, runs it through the
native build and, under node, through the WebAssembly one, and compares the
two outputs line by line. Exits 77 (skipped) where em++ or node is missing.

Usage:
    wasm_matches_native.py --native BUILD/tests/geometry_cases --source REPO
                           --work DIR [--time]

--time also prints both builds' timing of long double against X87Extended.
Standard library only.
"""

import argparse
import ctypes
import os
import random
import shutil
import struct
import subprocess
import sys
from pathlib import Path

SKIP = 77

# The geometry as the library builds it, and what it pulls in.
SOURCES = [
    "src/geometry/vector.cpp",
    "src/geometry/hydrogen.cpp",
    "src/platform/threads.cpp",
    "tests/geometry/geometry_cases.cpp",
]

FIXTURES = [
    "tests/data/nan_coordinates.pdb",
    "tests/data/infinite_coordinates.pdb",
    "data/1crn.pdb",
]


def float_bits(value):
    """The binary32 pattern of a Python float, rounded as C's (float) cast
    rounds a double (overflow to infinity included)."""
    return struct.unpack("<I", bytes(ctypes.c_float(value)))[0]


def pdb_float(thousandths):
    return float_bits(thousandths / 1000)


def generated_cases(rng, count):
    """Triangles of the kinds the native tests use: PDB coordinates, floats
    of every pattern and magnitude, and nearly straight triangles around the
    clamp's edge."""
    cases = []

    def clamp(m):
        return max(-999999, min(999999, m))

    for k in range(count):
        kind = k % 5
        if kind == 0:  # PDB coordinates anywhere
            case = [pdb_float(rng.randint(-999999, 999999)) for _ in range(9)]
        elif kind == 1:  # a chain's neighbours within bonding distance
            vertex = [rng.randint(-999999, 999999) for _ in range(3)]
            first = [clamp(v + rng.randint(-3000, 3000)) for v in vertex]
            third = [clamp(v + rng.randint(-3000, 3000)) for v in vertex]
            case = [pdb_float(m) for m in first + vertex + third]
        elif kind == 2:  # any bit pattern: NaN, infinities, denormals
            case = [rng.getrandbits(32) for _ in range(9)]
        elif kind == 3:  # a few float steps apart, at every magnitude
            vertex = [rng.getrandbits(32) for _ in range(3)]
            first = [(b + rng.randint(-40, 40)) & 0xFFFFFFFF for b in vertex]
            third = [(b + rng.randint(-40, 40)) & 0xFFFFFFFF for b in vertex]
            case = first + vertex + third
        else:  # nearly straight: cosines at +-1, +-(1 + Extra) and beyond
            magnitude = (9999, 99999, 999000)[k % 3]
            vertex = [rng.randint(-magnitude, magnitude) for _ in range(3)]
            step = [0, 0, 0]
            while step == [0, 0, 0]:
                step = [rng.randint(-3, 3) for _ in range(3)]
            octave = rng.randint(0, 13)
            times = rng.randint(1 << octave, 2 << octave) * rng.choice((1, -1))
            near = [v + e for v, e in zip(vertex, step)]
            far = [clamp(v + times * e + rng.randint(-1, 1) * (k % 2)) for v, e in zip(vertex, step)]
            points = [far, vertex, near] if rng.random() < 0.5 else [near, vertex, far]
            case = [pdb_float(m) for p in points for m in p]
        cases.append(case)
    return cases


def operation_cases(rng, count):
    """Pairs of x87 encodings of every kind the tests of X87Extended use:
    normals over the whole range and at its ends, denormals, zeros,
    infinities, NaN, operands close to each other or aligned at the ends of
    the 64-bit words, significands with few bits or all bits set."""
    integer = 1 << 63

    def significand():
        kind = rng.randrange(6)
        if kind == 0:
            bits = rng.getrandbits(64) & rng.getrandbits(64) & rng.getrandbits(64)
            return integer | (bits & rng.getrandbits(64))
        if kind == 1:
            return ((1 << 64) - 1) ^ (1 << rng.randrange(63))
        if kind == 2:
            return integer | rng.getrandbits(1)
        if kind == 3:  # quotient digits guessed two too high
            return integer | rng.getrandbits(33) | rng.choice((0, 0xFFFFFFFF))
        return integer | rng.getrandbits(63)

    def value():
        sign = rng.getrandbits(1) << 15
        kind = rng.randrange(8)
        if kind == 0:
            low = rng.randint(1, 70)
            return sign | rng.choice((low, 0x7FFF - low)), significand()
        if kind == 1:
            return sign, 0 if rng.random() < 0.1 else rng.getrandbits(63) >> rng.randrange(63)
        if kind == 2:
            if rng.random() < 0.25:
                return sign | 0x7FFF, integer
            payload = max(1, rng.getrandbits(62) >> rng.randrange(62))
            return sign | 0x7FFF, integer | rng.choice((0, 1 << 62)) | payload
        if kind == 3:  # around the range of float
            return sign | (16383 - 155 + rng.randrange(290)), significand()
        return sign | rng.randint(1, 0x7FFE), significand()

    def partner(a):
        exponent = (a[0] & 0x7FFF) + rng.choice((0, 1, 2, 31, 32, 33, 62, 63, 64, 65, 66, 127,
                                                 128, 129)) * rng.choice((1, -1))
        if not 1 <= exponent <= 0x7FFE or rng.random() < 0.3:
            return value()
        return rng.getrandbits(1) << 15 | exponent, significand()

    cases = []
    for _ in range(count):
        a = value()
        cases.append((a, partner(a)))
    return cases


def reference_cases(source):
    """The exact model's cases: bound cosines, huge, subnormal, NaN."""
    cases = []
    path = source / "tests/data/geometry_reference.txt"
    for line in path.read_text().splitlines():
        if line and not line.startswith("#"):
            cases.append([int(word, 16) for word in line.split()[1:10]])
    return cases


def pdb_coordinates(path):
    """The coordinates of a PDB file's ATOM records, as the reader reads
    them (atof of columns 31-38, 39-46, 47-54, rounded to float)."""
    atoms = []
    for line in path.read_text().splitlines():
        if line.startswith("ATOM") and len(line) >= 54:
            atoms.append([float_bits(float(line[c : c + 8])) for c in (30, 38, 46)])
    return atoms


def fixture_cases(source):
    """Every triangle of atoms up to seven records apart in real and
    damaged structures (NaN, infinite and overflowing coordinates)."""
    cases = []
    for name in FIXTURES:
        atoms = pdb_coordinates(source / name)
        for i in range(len(atoms)):
            for j in range(i + 1, min(i + 8, len(atoms))):
                for k in range(j + 1, min(i + 8, len(atoms))):
                    cases.append(atoms[i] + atoms[j] + atoms[k])
    return cases


def node_path():
    """Where node finds acorn, which emcc's optimizer needs (Debian installs
    node modules apart from node's own search path)."""
    if os.environ.get("NODE_PATH"):
        return os.environ["NODE_PATH"]
    for folder in ("/usr/share/nodejs", "/usr/lib/nodejs"):
        if os.path.isdir(os.path.join(folder, "acorn")):
            return folder
    return ""


def build_wasm(em, source, work, env):
    out = work / "geometry_cases.js"
    inputs = [source / name for name in SOURCES] + [Path(__file__)]
    for folder in ("include/quelltor", "src/geometry", "src/numeric"):
        inputs += (source / folder).rglob("*.hpp")
    if out.exists() and all(p.stat().st_mtime < out.stat().st_mtime for p in inputs):
        return out  # built from these sources already
    command = [
        em, "-std=c++17", "-O2", "-ffp-contract=off", "-fno-fast-math",
        "-Wall", "-Wextra", "-Wpedantic",
        "-I", str(source / "include"), "-I", str(source / "src"),
        # Node 20 offers fetch, which this emscripten's loader would use for
        # a local file; a synchronous instantiation reads it from disk.
        "-sWASM_ASYNC_COMPILATION=0", "-sNODERAWFS=1", "-sENVIRONMENT=node",
        "-sALLOW_MEMORY_GROWTH=1",
        "-o", str(out),
    ] + [str(source / s) for s in SOURCES]
    result = subprocess.run(command, env=env, capture_output=True, text=True)
    if result.returncode != 0 or result.stderr.strip():
        sys.stderr.write(result.stderr)
        if result.returncode != 0:
            sys.exit("em++ failed")
        sys.exit("em++ warned")
    return out


def is_nan(word):
    b = int(word, 16)
    return (b & 0x7F800000) == 0x7F800000 and (b & 0x7FFFFF) != 0


def same(x, y):
    # Which of two NaN operands a float operation returns is the compiler's
    # and the engine's choice, not the arithmetic's.
    return x == y or (is_nan(x) and is_nan(y))


class Comparison:
    """The two builds' results, case by case."""

    def __init__(self):
        self.exact = 0
        self.nan_choice = 0
        self.differing = []

    def add(self, case, native, wasm):
        a, b = native.split(), wasm.split()
        if a == b:
            self.exact += 1
        elif len(a) == len(b) and all(same(x, y) for x, y in zip(a, b)):
            self.nan_choice += 1
        else:
            self.differing.append((case, native, wasm))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native", required=True, type=Path)
    parser.add_argument("--source", required=True, type=Path)
    parser.add_argument("--work", required=True, type=Path)
    parser.add_argument("--time", action="store_true")
    args = parser.parse_args()

    em = shutil.which("em++")
    node = shutil.which("node")
    if not em or not node:
        print("skipped: needs em++ and node on PATH")
        return SKIP
    env = dict(os.environ)
    env["NODE_PATH"] = node_path()
    args.work.mkdir(parents=True, exist_ok=True)
    js = build_wasm(em, args.source, args.work, env)

    rng = random.Random(20240601)
    cases = generated_cases(rng, 100000) + reference_cases(args.source) + fixture_cases(args.source)
    case_file = args.work / "cases.txt"
    case_file.write_text("".join(" ".join("%08X" % b for b in c) + "\n" for c in cases))

    def run(command):
        result = subprocess.run(command, env=env, capture_output=True, text=True)
        if result.returncode != 0:
            sys.stderr.write(result.stderr)
            sys.exit("failed: " + " ".join(command))
        return result.stdout.splitlines()

    operations = operation_cases(rng, 100000)
    operation_file = args.work / "operations.txt"
    operation_file.write_text("".join("%04X:%016X %04X:%016X\n" % (a + b) for a, b in operations))
    native_operations = run([str(args.native), "--operations", str(operation_file)])
    wasm_operations = run([node, str(js), "--operations", str(operation_file)])
    print("native:", native_operations[0])
    print("wasm:  ", wasm_operations[0])
    differing_operations = [
        (case, mine, theirs)
        for case, mine, theirs in zip(operations, native_operations[1:], wasm_operations[1:])
        if mine != theirs
    ]
    print("%d operations (+, -, *, /, float): %d lines differ"
          % (len(operations), len(differing_operations)))
    for (a, b), mine, theirs in differing_operations[:10]:
        print("  %04X:%016X %04X:%016X" % (a + b))
        print("    native", mine)
        print("    wasm  ", theirs)
    if not (len(native_operations) == len(wasm_operations) == len(operations) + 1):
        print("FAIL: %d operations, %d native and %d wasm results"
              % (len(operations), len(native_operations) - 1, len(wasm_operations) - 1))
        return 1
    failed = bool(differing_operations)

    native = run([str(args.native), str(case_file)])
    wasm = run([node, str(js), str(case_file)])
    print("native:", native[0])
    print("wasm:  ", wasm[0])
    if "x87 long double" not in native[0] or "X87Extended" not in wasm[0]:
        print("FAIL: the native build must use the x87 long double and the wasm one X87Extended")
        failed = True
    native, wasm = native[1:], wasm[1:]
    if not (len(native) == len(wasm) == len(cases)):
        print("FAIL: %d cases, %d native and %d wasm results" % (len(cases), len(native), len(wasm)))
        return 1
    result = Comparison()
    for case, mine, theirs in zip(cases, native, wasm):
        result.add(case, mine, theirs)
    print("%d cases: %d equal to the bit, %d equal but for the choice among NaNs, %d differ"
          % (len(cases), result.exact, result.nan_choice, len(result.differing)))
    for case, mine, theirs in result.differing[:10]:
        print("  points", " ".join("%08X" % b for b in case))
        print("    native", mine)
        print("    wasm  ", theirs)
    if args.time:
        for line in run([str(args.native), "--time"]):
            print("native", line)
        for line in run([node, str(js), "--time"]):
            print("wasm  ", line)
    return 1 if failed or result.differing else 0


if __name__ == "__main__":
    sys.exit(main())
