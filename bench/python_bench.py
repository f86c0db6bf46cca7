#!/usr/bin/python3
"""Prints the Python package's benchmark tables from one run.

    bench/python_bench.py [--build DIR] [--runs N] [--shared DIR] [--tables 12345]

Run with Debian's python3 (numpy; MDTraj from python3-mdtraj for the third
table). The package is imported from DIR/python, the tool run as DIR/quelltor.
Every pair of timings comes from runs side by side, alternately, after one
warm-up run of each (the files then sit in the page cache); medians of N.

1. quelltor.hbonds(path) in this process against the tool
   (`quelltor FILE > /dev/null`, a process of its own) on crambin tiled to
   1M atoms (DIR/bench_data/tiled_1000000.pdb, made by tools/tile_structure.py
   as `make bench` makes it): with the tool's roles (models together, atoms
   by position), and with the package's defaults (atoms by name).
2. The Python side of hbonds_from_atoms: on the arrays that quelltor.read
   gave (float32 coordinates), with float64 coordinates, and with Python
   lists of str for the names (as MDAnalysis and gemmi hold them), against
   hbonds(path) on the same file, which also reads it; all with the roles
   by position, which need no names.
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
5. Models and frames (MDAnalysis from python3-mdanalysis, MDTraj from
   python3-mdtraj): GroEL-GroES (the shared 1aon.pdb) as a trajectory of 200
   frames, written once as XTC with seeded displacements of about 0.3 A
   (DIR/bench_data/groel_200.xtc, and 2,000 frames for the memory row);
   quelltor.Topology.hbonds per frame against hbonds(path) on one frame's
   PDB file and a loop of hbonds_from_atoms, 8 threads against 1, the roles
   by name (the default) against atoms="positional", MDTraj's
   kabsch_sander on the same frames, MDAnalysis' HydrogenBondAnalysis on the
   2MI7 ensemble (its own hydrogens), the adapter's peak memory, and the tool
   on 1UBQ as 80 and 800 superposed models, apart and together.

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

        medians = alternate({
            "tool": cli,
            "hbonds": lambda: quelltor.hbonds(path, models="together", atoms="positional"),
            "named": lambda: quelltor.hbonds(path)}, runs)
    print("quelltor.hbonds(path) against the tool on %s (%d bonds; %d by name), median of %d"
          " runs each, alternately:" % (
              os.path.basename(path),
              len(quelltor.hbonds(path, models="together", atoms="positional")),
              len(quelltor.hbonds(path)), runs))
    print()
    print("| call | median ms | ratio to the tool |")
    print("|---|---:|---:|")
    print("| `quelltor FILE > /dev/null` | %.1f | 1.00 |" % (medians["tool"] * 1e3))
    print("| `quelltor.hbonds(FILE, models=\"together\", atoms=\"positional\")` | %.1f | %.2f |"
          % (medians["hbonds"] * 1e3, medians["hbonds"] / medians["tool"]))
    print("| `quelltor.hbonds(FILE)`, atoms by name | %.1f | %.2f |" % (
        medians["named"] * 1e3, medians["named"] / medians["tool"]))
    print()


def from_atoms(quelltor, path, runs):
    s = quelltor.read(path)
    arrays = dict(coord=s.coord, res_seq=s.res_seq, icode=s.icode, chain=s.chain,
                  atom_name=s.atom_name, res_name=s.res_name, model=s.model,
                  atoms="positional")
    double = dict(arrays, coord=s.coord.astype("float64"))
    lists = dict(double, icode=s.icode.tolist(), chain=s.chain.tolist(),
                 atom_name=s.atom_name.tolist(), res_name=s.res_name.tolist())
    medians = alternate({
        "path": lambda: quelltor.hbonds(path, models="together", atoms="positional"),
        "arrays": lambda: quelltor.hbonds_from_atoms(**arrays),
        "double": lambda: quelltor.hbonds_from_atoms(**double),
        "lists": lambda: quelltor.hbonds_from_atoms(**lists),
        "search": lambda: quelltor.hbonds_from_atoms(s.coord, s.res_seq, atoms="positional"),
    }, runs)
    print("hbonds_from_atoms against hbonds(path), atoms by position, on %s (%d atoms), median"
          " of %d runs each, alternately:" % (os.path.basename(path), len(s.coord), runs))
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


def groel_trajectory(build, pdb, frames, seed=2026):
    """`frames` frames of `pdb`, each atom moved by a seeded normal
    displacement of about 0.3 A (0.3 / sqrt(3) per axis), as XTC; made once."""
    path = os.path.join(build, "bench_data", "groel_%d.xtc" % frames)
    if os.path.exists(path):
        return path
    import numpy as np
    import MDAnalysis

    os.makedirs(os.path.dirname(path), exist_ok=True)
    print("writing %s ..." % path, file=sys.stderr)
    u = MDAnalysis.Universe(pdb)
    rng = np.random.default_rng(seed)
    start = u.atoms.positions.copy()
    with MDAnalysis.Writer(path + ".part.xtc", u.atoms.n_atoms) as writer:
        for _ in range(frames):
            u.atoms.positions = start + rng.normal(0, 0.3 / np.sqrt(3), start.shape)
            writer.write(u.atoms)
    os.replace(path + ".part.xtc", path)
    return path


# The peak from /proc (VmHWM, this process's own memory): getrusage's
# ru_maxrss keeps the high-water mark from before exec, that of the parent.
_PEAK = """
import sys, warnings
warnings.simplefilter("ignore")
sys.path.insert(0, sys.argv[1])
import MDAnalysis, quelltor.mdanalysis
u = MDAnalysis.Universe(sys.argv[2], sys.argv[3])
atoms = quelltor.mdanalysis.protein_atoms(u)
rows = 0
for table in quelltor.mdanalysis.blocks(atoms, block=100):
    rows += len(table)  # each block's table let go as the next comes
with open("/proc/self/status") as status:
    peak = [line.split()[1] for line in status if line.startswith("VmHWM:")][0]
print(rows, peak)
"""


def peak_memory(build, pdb, xtc):
    """(rows, peak RSS in KiB) of the adapter over every frame, blocks let go."""
    run = subprocess.run([sys.executable, "-c", _PEAK, os.path.join(build, "python"), pdb, xtc],
                         stdout=subprocess.PIPE, check=True)
    rows, peak = run.stdout.split()
    return int(rows), int(peak)


def models_and_frames(quelltor, tool, build, shared, runs):
    import numpy as np
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            import MDAnalysis
            import quelltor.mdanalysis
            from MDAnalysis.analysis.hydrogenbonds.hbond_analysis import HydrogenBondAnalysis
    except ImportError:
        print("(MDAnalysis not installed: Debian package python3-mdanalysis)")
        return
    pdb = os.path.join(shared, "pdb", "1aon.pdb")
    ensemble = os.path.join(shared, "pdb", "2mi7.pdb")
    if not (os.path.exists(pdb) and os.path.exists(ensemble)):
        print("(the shared 1aon.pdb and 2mi7.pdb are needed for the frames table)")
        return
    warnings.simplefilter("ignore")
    xtc = groel_trajectory(build, pdb, 200)
    u = MDAnalysis.Universe(pdb, xtc)
    atoms = quelltor.mdanalysis.protein_atoms(u)
    coord = np.stack([atoms.positions.copy() for _ in u.trajectory])
    frames = len(coord)
    frame_pdb = os.path.join(build, "bench_data", "groel_frame0.pdb")
    u.trajectory[0]
    atoms.write(frame_pdb)
    top = quelltor.Topology(pdb)
    positional = quelltor.Topology(pdb, atoms="positional")
    s = quelltor.read(pdb)
    slow = min(runs, 3)

    def from_atoms_loop():
        for frame in coord:
            quelltor.hbonds_from_atoms(frame, s.res_seq, s.icode, s.chain, s.atom_name,
                                       s.res_name, s.model, s.alt_loc)

    medians = alternate({
        "topology": lambda: top.hbonds(coord),
        "topology_1": lambda: top.hbonds(coord, threads=1),
        "topology_8": lambda: top.hbonds(coord, threads=8),
        "positional": lambda: positional.hbonds(coord),
        "positional_1": lambda: positional.hbonds(coord, threads=1),
        "path": lambda: quelltor.hbonds(frame_pdb),
        "adapter": lambda: quelltor.mdanalysis.hbonds(atoms),
    }, runs)
    loop = alternate({"loop": from_atoms_loop, "topology": lambda: top.hbonds(coord)}, slow)
    rows = len(top.hbonds(coord))
    positional_rows = len(positional.hbonds(coord))
    per = {name: t / frames for name, t in medians.items() if name != "path"}
    per["path"] = medians["path"]
    print("Models and frames: GroEL-GroES (1aon.pdb, %s atoms) as %d frames of XTC, %d bonds"
          " in all; median of %d runs each, alternately (the hbonds_from_atoms loop %d):"
          % (format(len(coord[0]), ","), frames, rows, runs, slow))
    print()
    print("| call | ms per frame | ratio to Topology.hbonds |")
    print("|---|---:|---:|")
    lines = [
        ("`Topology.hbonds(coord)`, the %d frames in one call, threads=None" % frames,
         per["topology"]),
        ("the same, threads=8", per["topology_8"]),
        ("the same, threads=1", per["topology_1"]),
        ("the same with atoms=\"positional\" (%d bonds in all), threads=None" % positional_rows,
         per["positional"]),
        ("the same with atoms=\"positional\", threads=1", per["positional_1"]),
        ("`quelltor.mdanalysis.hbonds(atoms)`: MDAnalysis reads the XTC, blocks of 100",
         per["adapter"]),
        ("`hbonds(path)` on one frame's PDB file", per["path"]),
        ("a loop of `hbonds_from_atoms` over the frames", loop["loop"] / frames),
    ]
    base = per["topology"]
    for text, value in lines:
        print("| %s | %.2f | %.2f |" % (text, value * 1e3, value / base))
    print()
    print("Topology.hbonds per frame / hbonds(path): %.3f (at most 0.5); / the hbonds_from_atoms"
          " loop: %.3f (at most 0.3, from the loop's own runs: %.3f); threads=1 / threads=8:"
          " %.2f (at least 5)" % (
              per["topology"] / per["path"], per["topology"] * frames / loop["loop"],
              loop["topology"] / loop["loop"], medians["topology_1"] / medians["topology_8"]))
    print()
    print("By name / positional, per frame: %.3f with threads=None, %.3f with threads=1"
          " (at most 1.05)" % (medians["topology"] / medians["positional"],
                               medians["topology_1"] / medians["positional_1"]))
    print()

    # MDTraj on the first frames: kabsch_sander takes some 100 ms a frame here.
    try:
        import mdtraj
        from mdtraj.version import version
        import quelltor.mdtraj as mdtraj_adapter
    except ImportError:
        print("(MDTraj not installed: Debian package python3-mdtraj)")
        mdtraj = None
    if mdtraj is not None:
        few = 10
        part = coord[:few]
        traj = mdtraj.load(xtc, top=pdb)[:few]
        medians = alternate({
            "load": lambda: mdtraj.load(xtc, top=pdb, frame=None)[:few],
            "ks": lambda: mdtraj.kabsch_sander(traj),
            "topology": lambda: top.hbonds(part),
            "adapter": lambda: quelltor.mdanalysis.hbonds(atoms, stop=few),
            "mdtraj_adapter": lambda: mdtraj_adapter.hbonds(traj),
        }, slow)
        theirs = sum(m.nnz for m in mdtraj.kabsch_sander(traj))
        print("Against MDTraj %s's kabsch_sander on the first %d frames (%d bonds; quelltor %d),"
              " median of %d runs each, alternately:" % (version, few, theirs,
                                                          len(top.hbonds(part)), slow))
        print()
        print("| call | ms per frame |")
        print("|---|---:|")
        for text, key in (("`md.load(xtc, top=pdb)` (all %d frames, per frame)" % frames, "load"),
                          ("`md.kabsch_sander(traj)`", "ks"),
                          ("`Topology.hbonds(coord)`", "topology"),
                          ("`quelltor.mdtraj.hbonds(traj)` (nm to A included)", "mdtraj_adapter"),
                          ("`quelltor.mdanalysis.hbonds(atoms, stop=%d)` (its reading included)"
                           % few, "adapter")):
            value = medians[key] / (frames if key == "load" else few)
            print("| %s | %.2f |" % (text, value * 1e3))
        load = medians["load"] / frames
        ks = medians["ks"] / few
        ours = medians["topology"] / few
        print()
        print("kabsch_sander / Topology.hbonds: %.0f; (MDTraj's load + kabsch_sander) /"
              " Topology.hbonds: %.0f (each at least 30); end to end, (MDTraj's load +"
              " kabsch_sander) / the MDAnalysis adapter with its reading of the XTC: %.0f" % (
                  ks / ours, (load + ks) / ours, (load + ks) / (medians["adapter"] / few)))
        print()

    # MDAnalysis' own analysis on an NMR ensemble with its hydrogens.
    ens = MDAnalysis.Universe(ensemble)
    ens_atoms = quelltor.mdanalysis.protein_atoms(ens)

    def hba(distance, angle):
        def run():
            analysis = HydrogenBondAnalysis(ens, donors_sel="protein and name N",
                                            hydrogens_sel="protein and name H",
                                            acceptors_sel="protein and name O",
                                            d_a_cutoff=distance, d_h_a_angle_cutoff=angle)
            analysis.run()
            return analysis
        return run

    calls = {"defaults": hba(3.0, 150), "ours": hba(4.0, 120),
             "adapter": lambda: quelltor.mdanalysis.hbonds(ens_atoms)}
    medians = alternate(calls, slow)
    ours = len(quelltor.mdanalysis.hbonds(ens_atoms))
    print("Against MDAnalysis %s's HydrogenBondAnalysis on 2MI7 (%d models as frames, its own"
          " hydrogens; donors N, hydrogens H, acceptors O), median of %d runs each,"
          " alternately:" % (MDAnalysis.__version__, len(ens.trajectory), slow))
    print()
    print("| call | bonds | ms | ratio to the adapter |")
    print("|---|---:|---:|---:|")
    for text, key in (("`HydrogenBondAnalysis(...).run()`, its defaults: N...O < 3.0 A,"
                       " N-H...O > 150 degrees", "defaults"),
                      ("the same with N...O < 4.0 A, N-H...O > 120 degrees (about our test:"
                       " H...O < 3.0 with N-H 1.0, above 120 degrees)", "ours")):
        print("| %s | %d | %.1f | %.1f |" % (text, len(calls[key]().results.hbonds),
                                            medians[key] * 1e3, medians[key] / medians["adapter"]))
    print("| `quelltor.mdanalysis.hbonds(atoms)`, MDAnalysis' reading of the models included"
          " | %d | %.1f | 1.0 |" % (ours, medians["adapter"] * 1e3))
    print()

    # Peak memory of the adapter over 200 and 2,000 frames, the table let go.
    long_xtc = groel_trajectory(build, pdb, 2000)
    short = peak_memory(build, pdb, xtc)
    long = peak_memory(build, pdb, long_xtc)
    print("The adapter's peak memory over every frame in blocks of 100, each block's table let"
          " go (a process of its own each):")
    print()
    print("| frames | rows | peak RSS MiB |")
    print("|---:|---:|---:|")
    for count, (rows, peak) in ((200, short), (2000, long)):
        print("| %s | %s | %.0f |" % (format(count, ","), format(rows, ","), peak / 1024))
    print()
    print("2,000 frames / 200 frames: %.2f (at most 1.2)" % (long[1] / short[1]))
    print()

    # The tool on superposed models: apart is linear in the models.
    sys.path.insert(0, os.path.join(ROOT, "tests", "cli"))
    from cli_check import superposed_models

    files = {}
    for count in (80, 800):
        files[count] = os.path.join(build, "bench_data", "1ubq_%d_models.pdb" % count)
        if not os.path.exists(files[count]):
            superposed_models(os.path.join(ROOT, "tests", "data", "1ubq.pdb"), count,
                              files[count])
    with open(os.devnull, "wb") as null:
        def cli(count, how):
            return lambda: subprocess.run([tool, "--format=tsv", "--models=" + how,
                                           files[count]], stdout=null, check=True)
        apart = alternate({80: cli(80, "apart"), 800: cli(800, "apart")}, runs)
        together = alternate({80: cli(80, "together"), 800: cli(800, "together")}, slow)
    print("The tool on 1UBQ as superposed models (`quelltor --format=tsv --models=HOW FILE`),"
          " median of %d runs (together %d):" % (runs, slow))
    print()
    print("| models | apart ms | together ms |")
    print("|---:|---:|---:|")
    for count in (80, 800):
        print("| %d | %.1f | %.1f |" % (count, apart[count] * 1e3, together[count] * 1e3))
    print()
    print("800 models / 80 models: apart %.1f (at most 12), together %.1f" % (
        apart[800] / apart[80], together[800] / together[80]))
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--shared", default=os.path.join(ROOT, "..", "shared", "data"),
                        help="folder with pdb/ of larger real structures (used when present)")
    parser.add_argument("--tables", default="12345", help="which tables to print, e.g. 34")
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
    if "5" in args.tables:
        models_and_frames(quelltor, tool, build, os.path.abspath(args.shared), args.runs)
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
