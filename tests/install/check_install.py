#!/usr/bin/env python3
"""Installs the build into a temporary prefix and uses it like an outsider.

    check_install.py CMAKE BUILD_DIR VERSION CONSUMER_DIR README STRUCTURE EXPECTED

Checks that `cmake --install BUILD_DIR --prefix P` lays out the tool, the
headers under include/quelltor/, the CMake package and the man page; that the
installed tool prints EXPECTED (the bond lines) for STRUCTURE; that the
consumer project configures against P alone with find_package(Quelltor
VERSION EXACT), builds and prints the counts that EXPECTED gives; and that
README shows the consumer's source verbatim.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile


def run(command, **kwargs):
    result = subprocess.run(command, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, **kwargs)
    if result.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (result.returncode, " ".join(command),
                                         result.stdout.decode(errors="replace")))
    return result.stdout


def expected_counts(bond_lines):
    # From the tool's own output: donor and acceptor residue numbers per line.
    pattern = re.compile(rb"^hydrogen bond between: N of (\d+) \(seq -?\d+ \) "
                         rb"and O of (\d+) \(seq -?\d+ \)$")
    pairs = [tuple(map(int, pattern.match(line).groups()))
             for line in bond_lines.splitlines()]
    turns = sum(1 for donor, acceptor in pairs if donor - acceptor == 4)
    return b"%d bonds, %d of them i -> i-4\n" % (len(pairs), turns)


def main():
    cmake, build, version, consumer, readme, structure, expected = sys.argv[1:8]
    scratch = tempfile.mkdtemp(prefix="quelltor_install_")
    try:
        prefix = os.path.join(scratch, "prefix")
        run([cmake, "--install", build, "--prefix", prefix])
        found = {}
        for root, _, files in os.walk(prefix):
            for name in files:
                found.setdefault(name, []).append(os.path.relpath(os.path.join(root, name), prefix))
        for must in ["quelltor", "QuelltorConfig.cmake", "QuelltorConfigVersion.cmake",
                     "QuelltorTargets.cmake", "quelltor.1"]:
            if must not in found:
                sys.exit("not installed: %s (installed: %s)" % (must, sorted(found)))
        for header in ["structure/pdb.hpp", "geometry/hbond.hpp"]:
            if not os.path.isfile(os.path.join(prefix, "include", "quelltor", header)):
                sys.exit("header missing: include/quelltor/" + header)
        # The package must point into the prefix, never back at the sources.
        source_dir = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        for rel in found["QuelltorTargets.cmake"]:
            with open(os.path.join(prefix, rel)) as f:
                if source_dir in f.read():
                    sys.exit(rel + " refers to the source tree")

        with open(expected, "rb") as f:
            bond_lines = f.read()
        tool = os.path.join(prefix, found["quelltor"][0])
        if run([tool, structure]) != bond_lines:
            sys.exit("installed tool: output differs from " + expected)

        consumer_build = os.path.join(scratch, "consumer-build")
        run([cmake, "-S", consumer, "-B", consumer_build, "-DCMAKE_BUILD_TYPE=Release",
             "-DCMAKE_PREFIX_PATH=" + prefix, "-DQUELLTOR_EXPECTED_VERSION=" + version])
        run([cmake, "--build", consumer_build])
        counts = run([os.path.join(consumer_build, "count_bonds"), structure])
        if counts != expected_counts(bond_lines):
            sys.exit("consumer printed %r, expected %r" % (counts, expected_counts(bond_lines)))

        with open(os.path.join(consumer, "count_bonds.cpp")) as f:
            snippet = f.read()
        with open(readme) as f:
            if snippet not in f.read():
                sys.exit("README does not show " + consumer + "/count_bonds.cpp verbatim")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
