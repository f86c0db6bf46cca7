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
4. Many files on one machine: every structure file of tests/data and of the
   shared folders, ten times over, searched in a loop, on a thread pool, on
   a Dask LocalCluster (quelltor.cluster.map_hbonds) and by the tool under
   xargs -P, 8 at a time.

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


def many_files(quelltor, tool, paths, runs, workers):
    """One machine, many files: hbonds in a loop, on a thread pool, on a
    LocalCluster through quelltor.cluster.map_hbonds, and the tool under
    xargs -P, each over the same list."""
    from concurrent.futures import ThreadPoolExecutor

    def one(path):  # the bundled files include damaged ones
        try:
            return quelltor.hbonds(path, threads=1)
        except (OSError, quelltor.Error) as e:
            return e

    def loop():
        for p in paths:
            one(p)

    pool = ThreadPoolExecutor(max_workers=workers)

    def threads():
        list(pool.map(one, paths))

    listing = "\0".join(paths).encode()

    def xargs():
        subprocess.run(["xargs", "-0", "-n", "1", "-P", str(workers), tool],
                       input=listing, stdout=subprocess.DEVNULL, env=dict(
                           os.environ, QUELLTOR_THREADS="1"), check=False)

    calls = {"loop": loop, "threads": threads, "xargs": xargs}
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            import distributed
            from quelltor.cluster import map_hbonds
        started = time.perf_counter()
        cluster = distributed.LocalCluster(n_workers=workers, threads_per_worker=1,
                                           processes=True, dashboard_address=None)
        client = distributed.Client(cluster)
        client.run(lambda: __import__("quelltor"))
        start_up = time.perf_counter() - started
        calls["dask"] = lambda: map_hbonds(client, paths, per_task=16)
    except ImportError:
        client = None
    medians = alternate(calls, runs)
    pool.shutdown()
    size = sum(os.path.getsize(p) for p in paths)
    print("%d files (%.0f MB) on one machine, %d at a time, median of %d runs each,"
          " alternately:" % (len(paths), size / 1e6, workers, runs))
    print()
    print("| how | median s | files / s | ratio to the loop |")
    print("|---|---:|---:|---:|")
    rows = [("loop", "`for p in paths: quelltor.hbonds(p)`, one thread"),
            ("threads", "`ThreadPoolExecutor(%d).map(quelltor.hbonds, paths)`" % workers),
            ("dask", "`map_hbonds(client, paths)`, LocalCluster of %d processes" % workers),
            ("xargs", "`xargs -0 -n 1 -P %d quelltor`, a process per file" % workers)]
    for key, label in rows:
        if key in medians:
            print("| %s | %.2f | %.0f | %.2f |" % (label, medians[key], len(paths) / medians[key],
                                                   medians[key] / medians["loop"]))
    if client is not None:
        print()
        print("Starting the LocalCluster took %.1f s (not counted above)." % start_up)
        client.close()
        cluster.close()
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--shared", default=os.path.join(ROOT, "..", "shared", "data"),
                        help="folder with pdb/ of larger real structures (used when present)")
    parser.add_argument("--tables", default="1234", help="which tables to print, e.g. 34")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(build, "python"))
    import quelltor

    tool = os.path.join(build, "quelltor")
    if "1" in args.tables:
        against_the_tool(quelltor, tool, tiled(build, 1000000), args.runs)
    if "2" in args.tables:
        from_atoms(quelltor, tiled(build, 1000000), args.runs)
    if "3" in args.tables:
        real = [os.path.join(ROOT, "data", "1crn.pdb"),
                os.path.join(ROOT, "tests", "data", "1ubq.pdb")]
        for name in ("1igy.pdb", "1aon.pdb"):
            shared = os.path.join(args.shared, "pdb", name)
            if os.path.exists(shared):
                real.append(shared)
        against_mdtraj(quelltor, real + [tiled(build, 100000)], args.runs)
    if "4" not in args.tables:
        return
    # Every bundled and shared structure file, ten times over.
    files = []
    for folder in [os.path.join(ROOT, "tests", "data")] + [
            os.path.join(args.shared, d) for d in ("pdb", "pdb-more", "cif", "gz")]:
        if os.path.isdir(folder):
            files += sorted(os.path.join(folder, f) for f in os.listdir(folder)
                            if f.endswith((".pdb", ".cif", ".gz")))
    many_files(quelltor, tool, files * 10, args.runs, 8)


if __name__ == "__main__":
    main()
