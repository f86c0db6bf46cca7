#!/usr/bin/env python3
"""Installs the build into a temporary prefix and uses it like an outsider.

    check_install.py CMAKE BUILD_DIR VERSION CONSUMER_DIR README STRUCTURE EXPECTED
                     CXX PKG_CONFIG OWN_GEOMETRY_DIR SOURCE_DIR

Checks that `cmake --install BUILD_DIR --prefix P` lays out the tool, the
public headers under include/quelltor/ (and none of the private ones), the
CMake package, the pkg-config file and the man page; that the installed tool
prints EXPECTED (the bond lines) for STRUCTURE; that the consumer project
configures against P alone with find_package(Quelltor VERSION EXACT), builds
and prints the counts that EXPECTED gives, and so does the same source built
with plain CXX and `pkg-config --cflags --libs quelltor`; that a consumer with
its own geometry/vector.hpp builds with that folder before and after P's
headers; and that README shows the consumer's source verbatim.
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
    (cmake, build, version, consumer, readme, structure, expected, cxx, pkg_config,
     own_geometry, source_root) = sys.argv[1:12]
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
        for header in ["quelltor.hpp", "structure/pdb.hpp", "geometry/hbond.hpp"]:
            if not os.path.isfile(os.path.join(prefix, "include", "quelltor", header)):
                sys.exit("header missing: include/quelltor/" + header)
        # Exactly the public headers, and nothing of src/.
        public = sorted(os.path.relpath(os.path.join(root, name), os.path.join(source_root, "include"))
                        for root, _, files in os.walk(os.path.join(source_root, "include"))
                        for name in files)
        installed = sorted(os.path.relpath(os.path.join(root, name), os.path.join(prefix, "include"))
                           for root, _, files in os.walk(os.path.join(prefix, "include"))
                           for name in files)
        if installed != public:
            sys.exit("installed headers %s, public headers %s" % (installed, public))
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

        # The same source without CMake, as a Makefile project would build it.
        env = dict(os.environ)
        pc_dirs = [os.path.dirname(os.path.join(prefix, rel)) for rel in found["quelltor.pc"]]
        env["PKG_CONFIG_PATH"] = os.pathsep.join(pc_dirs)
        flags = run([pkg_config, "--cflags", "--libs", "quelltor"], env=env).decode().split()
        plain = os.path.join(scratch, "count_bonds_plain")
        run([cxx, os.path.join(consumer, "count_bonds.cpp"), "-o", plain] + flags)
        counts = run([plain, structure])
        if counts != expected_counts(bond_lines):
            sys.exit("pkg-config consumer printed %r" % counts)

        # A consumer's own geometry/vector.hpp, first and last on the path.
        include = os.path.join(prefix, "include")
        for order in (["-I" + own_geometry, "-I" + include], ["-I" + include, "-I" + own_geometry]):
            own = os.path.join(scratch, "own_geometry")
            run([cxx, os.path.join(own_geometry, "main.cpp"), "-o", own] + order + flags)
            out = run([own, structure])
            want = b"%d bonds from (0, 0, 0)\n" % len(bond_lines.splitlines())
            if out != want:
                sys.exit("own-geometry consumer printed %r, expected %r" % (out, want))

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
