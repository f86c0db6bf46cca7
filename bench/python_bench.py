#!/usr/bin/python3
"""Prints the Python package's benchmark tables from one run.

    bench/python_bench.py [--build DIR] [--runs N] [--shared DIR]

Run with Debian's python3 (numpy; MDTraj from python3-mdtraj for the third
table). The package is imported from DIR/python, the tool run as DIR/quelltor.
Every pair of timings comes from runs side by side, alternately, after one
warm-up run of each (the files then sit in the page cache); medians of N.

1. quelltor.hbonds(path) in this process against the tool
   (`quelltor FILE > /dev/null`, a process of its own) on crambin tiled to
   1M atoms (DIR/bench_data/tiled_1000000.pdb, made by tools/tile_structure.py
   as `make bench` makes it).
2. The Python side of hbonds_from_atoms: on the arrays that quelltor.read
   gave (float32 coordinates), with float64 coordinates, and with Python
   lists of str for the names (as MDAnalysis and gemmi hold them), against
   hbonds(path) on the same file, which also reads it.
3. Against MDTraj's kabsch_sander (the backbone hydrogen bonds of DSSP's
   energy model, which users would otherwise reach for), on real structures
   and a tiled one: md.load_pdb, kabsch_sander, and quelltor.hbonds(path),
   which reads the file as well. The two do not find the same bonds (an
   energy below -0.5 kcal/mol against the distance and angle test); the
   counts are shown beside the times.

The machine is shared: read the ratios.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time
import warnings

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def wall(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def alternate(calls, runs):
    """Median seconds of each call, run in turn, `runs` rounds after a warm-up."""
    times = {name: [] for name in calls}
    for round_ in range(runs + 1):
        for name, call in calls.items():
            t = wall(call)
            if round_:
                times[name].append(t)
    return {name: statistics.median(t) for name, t in times.items()}


def tiled(build, atoms):
    path = os.path.join(build, "bench_data", "tiled_%d.pdb" % atoms)
    if not os.path.exists(path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        print("generating %s ..." % path, file=sys.stderr)
        subprocess.run([sys.executable, os.path.join(ROOT, "tools", "tile_structure.py"),
                        os.path.join(ROOT, "data", "1crn.pdb"), str(atoms), path + ".part"],
                       check=True)
        os.replace(path + ".part", path)
    return path


def against_the_tool(quelltor, tool, path, runs):
    with open(os.devnull, "wb") as null:
        def cli():
            subprocess.run([tool, path], stdout=null, check=True)

        medians = alternate({"tool": cli, "hbonds": lambda: quelltor.hbonds(path)}, runs)
    print("quelltor.hbonds(path) against the tool on %s (%d bonds), median of %d runs each,"
          " alternately:" % (os.path.basename(path), len(quelltor.hbonds(path)), runs))
    print()
    print("| call | median ms | ratio to the tool |")
    print("|---|---:|---:|")
    print("| `quelltor FILE > /dev/null` | %.1f | 1.00 |" % (medians["tool"] * 1e3))
    print("| `quelltor.hbonds(FILE)` | %.1f | %.2f |" % (
        medians["hbonds"] * 1e3, medians["hbonds"] / medians["tool"]))
    print()


def from_atoms(quelltor, path, runs):
    s = quelltor.read(path)
    arrays = dict(coord=s.coord, res_seq=s.res_seq, icode=s.icode, chain=s.chain,
                  atom_name=s.atom_name, res_name=s.res_name, model=s.model)
    double = dict(arrays, coord=s.coord.astype("float64"))
    lists = dict(double, icode=s.icode.tolist(), chain=s.chain.tolist(),
                 atom_name=s.atom_name.tolist(), res_name=s.res_name.tolist())
    medians = alternate({
        "path": lambda: quelltor.hbonds(path),
        "arrays": lambda: quelltor.hbonds_from_atoms(**arrays),
        "double": lambda: quelltor.hbonds_from_atoms(**double),
        "lists": lambda: quelltor.hbonds_from_atoms(**lists),
        "search": lambda: quelltor.hbonds_from_atoms(s.coord, s.res_seq),
    }, runs)
    print("hbonds_from_atoms against hbonds(path) on %s (%d atoms), median of %d runs each,"
          " alternately:" % (os.path.basename(path), len(s.coord), runs))
    print()
    print("| call | median ms | ratio to hbonds(path) |")
    print("|---|---:|---:|")
    rows = [("path", "`hbonds(path)`: read, search, table"),
            ("search", "`hbonds_from_atoms(coord, res_seq)`, float32"),
            ("arrays", "`hbonds_from_atoms(...)`, every array as `read` gives it"),
            ("double", "the same with float64 coordinates"),
            ("lists", "the same with the four names as lists of str")]
    for key, label in rows:
        print("| %s | %.1f | %.2f |" % (label, medians[key] * 1e3, medians[key] / medians["path"]))
    print()


def against_mdtraj(quelltor, paths, runs):
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            import mdtraj
            from mdtraj.version import version
    except ImportError:
        print("(MDTraj not installed: Debian package python3-mdtraj)")
        return
    print("Against MDTraj %s's kabsch_sander, median of %d runs each, alternately:"
          % (version, runs))
    print()
    print("| structure | atoms | quelltor bonds | MDTraj bonds | quelltor.hbonds ms |"
          " md.load_pdb ms | kabsch_sander ms | load + kabsch_sander / hbonds |"
          " kabsch_sander / hbonds |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for path in paths:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            trajectory = mdtraj.load_pdb(path)
            medians = alternate({
                "hbonds": lambda: quelltor.hbonds(path),
                "load": lambda: mdtraj.load_pdb(path),
                "ks": lambda: mdtraj.kabsch_sander(trajectory),
            }, runs)
            theirs = mdtraj.kabsch_sander(trajectory)[0].nnz
        ours = len(quelltor.hbonds(path))
        print("| %s | %s | %d | %d | %.1f | %.1f | %.1f | %.1f | %.1f |" % (
            os.path.basename(path), format(trajectory.n_atoms, ","), ours, theirs,
            medians["hbonds"] * 1e3, medians["load"] * 1e3, medians["ks"] * 1e3,
            (medians["load"] + medians["ks"]) / medians["hbonds"],
            medians["ks"] / medians["hbonds"]))
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--shared", default=os.path.join(ROOT, "..", "shared", "data"),
                        help="folder with pdb/ of larger real structures (used when present)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(build, "python"))
    import quelltor

    million = tiled(build, 1000000)
    against_the_tool(quelltor, os.path.join(build, "quelltor"), million, args.runs)
    from_atoms(quelltor, million, args.runs)
    real = [os.path.join(ROOT, "data", "1crn.pdb"), os.path.join(ROOT, "tests", "data", "1ubq.pdb")]
    for name in ("1igy.pdb", "1aon.pdb"):
        shared = os.path.join(args.shared, "pdb", name)
        if os.path.exists(shared):
            real.append(shared)
    against_mdtraj(quelltor, real + [tiled(build, 100000)], args.runs)


if __name__ == "__main__":
    main()
