#!/usr/bin/env python3
"""Prints the benchmark tables of `make bench` from one run.

    tools/bench_table.py [--build DIR] [--sizes "10000 100000 ..."] [--runs N]
                         [--compare FILE.pdb] [--archive DIR] [--only mmcif]
                         [--baseline QUELLTOR]

For each size, a structure tiled from data/1crn.pdb (generated into
DIR/bench_data/ when missing, by tools/tile_structure.py), and GroEL-GroES
(data/1aon.pdb.gz) tiled to 1M atoms. Then:

1. End to end: `quelltor FILE > /dev/null` and `wc -l FILE > /dev/null`, run
   alternately N times each after one warm-up run of each (the file then sits
   in the page cache for both); medians, their ratio, the peak resident memory
   of one more quelltor run (GNU time's %M where present), that per atom and
   per byte of input, and the time per atom.
2. Stages at the largest size up to 1M atoms, from the Google Benchmark cases
   (DIR/bench/stage_bench, medians of 5 repetitions), each also as a share of
   that size's end-to-end median.
3. The floor at the largest size up to 1M atoms: wc -l, DIR/bench/record_floor
   (reads the file in the tool's blocks and builds one record per ATOM line,
   with constant fields: no parsing, no geometry) and quelltor, alternately.
4. Big files on every core, on the 1M-atom crambin and GroEL tilings:
   quelltor, quelltor with QUELLTOR_THREADS=1 (the one-thread read) and
   wc -l, alternately, N runs each; the outputs of both quelltor runs must be
   identical. With the targets: within 4x wc -l at 1M atoms, the time per
   atom at 5M within 1.3x of that at 100k, peak RSS within 2x the file.
5. mmCIF against PDB, on the same structure in both formats: the 1M-atom
   crambin and GroEL tilings written as mmCIF in the archive's layout
   (tools/pdb_to_cif.py --layout archive, into DIR/bench_data/), and 1IGY
   as the archive has it in both (from ARCHIVE/cif/ and ARCHIVE/pdb/, when
   they are there; ARCHIVE: --archive, by default shared/data beside the
   repository or beside a folder above it): quelltor on each, alternately, N runs each (5N for
   1IGY, whose runs are short); the outputs must be identical. With the
   target: mmCIF within 1.5x of PDB. --baseline QUELLTOR runs another build
   on both files in the same rounds, for a before and after.
6. With --compare FILE: quelltor against the exhaustive all-pairs search
   (DIR/bench/quelltor_exhaustive) on FILE, alternately, N runs each; the two
   outputs and exit statuses must be identical.
7. gzip input: `quelltor FILE` against `zcat FILE`, quelltor on the
   decompressed text (the floor of a run that inflates on a thread of its own
   beside the parsing) and ISA-L's `igzip -dc FILE` (inflating alone, where
   installed), alternately, on the largest file of ARCHIVE/gz/,
   ARCHIVE/cif/1igy.cif gzipped and the 1M-atom structure as mmCIF gzipped
   (tools/pdb_to_cif.py), the latter two made in DIR/bench_data/ with gzip
   level 9 when missing, as are the decompressed texts.
8. Whole folders in one run, on a sample archive of 2,000 gzip-compressed
   entries (.pdb.gz, .ent.gz, .cif.gz; DIR/bench_data/archive/, written by
   tools/sample_archive.py when missing): `quelltor --format=tsv
   --files-from=LIST` on one thread per processor, `xargs -0 -P N -n 1 zcat`
   and `xargs -0 -P N -n 1 quelltor` with N the processors, alternately, N
   runs each, all to /dev/null; the entries per second of each and the
   ratios, with the targets (the batch within zcat's time, and faster than
   quelltor per entry). The batch's rows must be as many as the bond lines of
   the runs per entry.

Standard library only. The machine is shared: quote the ratios, which come
from runs side by side, rather than single absolute times.
"""
import argparse
import gzip
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

from sample_archive import shared_data

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run_once(command):
    """Exit status and standard output bytes."""
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    return run.returncode, run.stdout


def run_quiet(command):
    """Wall seconds, standard output to /dev/null."""
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        subprocess.run(command, stdout=null, stderr=subprocess.DEVNULL, check=False)
        return time.perf_counter() - start


def run_listed(command, listing):
    """Wall seconds of `command` with standard input from `listing`, its
    standard output to /dev/null."""
    with open(listing, "rb") as names, open(os.devnull, "wb") as null:
        start = time.perf_counter()
        subprocess.run(command, stdin=names, stdout=null, stderr=subprocess.DEVNULL, check=False)
        return time.perf_counter() - start


def peak_rss(command):
    """Peak resident bytes of one run of `command`. A child keeps the high-water
    mark of what it was before exec, so it must not be forked from this Python
    process directly: GNU time (or else a shell) forks it, a small process."""
    if os.path.exists("/usr/bin/time"):
        out = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, check=False).stderr
        return int(out.split()[-1]) * 1024
    child = subprocess.Popen(["sh", "-c", 'exec "$0" "$@" > /dev/null'] + command)
    _, _, usage = os.wait4(child.pid, 0)
    return usage.ru_maxrss * 1024


def alternate(commands, runs, listings=None):
    """Runs the commands in turn, `runs` rounds after one warm-up round; those
    named in `listings` with standard input from the file given there."""
    listings = listings or {}
    times = {name: [] for name in commands}
    for round_ in range(runs + 1):
        for name, command in commands.items():
            if name in listings:
                wall = run_listed(command, listings[name])
            else:
                wall = run_quiet(command)
            if round_ > 0:
                times[name].append(wall)
    return {name: statistics.median(t) for name, t in times.items()}


def ensure_structure(data_dir, atoms, source="1crn.pdb", name="tiled"):
    path = os.path.join(data_dir, "%s_%d.pdb" % (name, atoms))
    generator = os.path.join(ROOT, "tools", "tile_structure.py")
    if not os.path.exists(path) or os.path.getmtime(path) < os.path.getmtime(generator):
        os.makedirs(data_dir, exist_ok=True)
        print("generating %s ..." % path, file=sys.stderr)
        subprocess.run([sys.executable, generator, os.path.join(ROOT, "data", source),
                        str(atoms), path + ".part"], check=True)
        os.replace(path + ".part", path)
    return path


def end_to_end(quelltor, files, runs):
    rows = []
    for atoms, path in files:
        medians = alternate({"quelltor": [quelltor, path], "wc": ["wc", "-l", path]}, runs)
        size = os.path.getsize(path)
        rows.append({
            "atoms": atoms, "bytes": size, "quelltor": medians["quelltor"], "wc": medians["wc"],
            "peak": peak_rss([quelltor, path])})
    print("End to end, median of %d runs each, quelltor and wc -l alternately:" % runs)
    print()
    print("| atoms | file MB | quelltor ms | wc -l ms | ratio | peak RSS MiB | RSS / file | bytes / atom | ns / atom |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for r in rows:
        print("| %s | %.1f | %.1f | %.1f | %.2f | %.1f | %.2f | %.0f | %.0f |" % (
            format(r["atoms"], ","), r["bytes"] / 1e6, r["quelltor"] * 1e3, r["wc"] * 1e3,
            r["quelltor"] / r["wc"], r["peak"] / 2**20, r["peak"] / r["bytes"],
            r["peak"] / r["atoms"], r["quelltor"] / r["atoms"] * 1e9))
    by_atoms = {r["atoms"]: r for r in rows}
    if 100000 in by_atoms and 5000000 in by_atoms:
        small, large = by_atoms[100000], by_atoms[5000000]
        print()
        print("Time per atom at 5M over that at 100k: %.2f" % (
            (large["quelltor"] / large["atoms"]) / (small["quelltor"] / small["atoms"])))
    print()
    return by_atoms


def stages(stage_bench, path, total):
    out = subprocess.run(
        [stage_bench, "--file=" + path, "--benchmark_format=json", "--benchmark_repetitions=5",
         "--benchmark_report_aggregates_only=true", "--benchmark_filter=-BM_SearchExhaustive"],
        check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    results = json.loads(out)["benchmarks"]
    names = {
        "BM_Read/threads:1": "read (ReadStructure), calling thread alone",
        "BM_Read/threads:0": "read (ReadStructure), worker threads",
        "BM_Place": "place hydrogens (plus_h)",
        "BM_Search/threads:1": "search (SearchBonds, no output), calling thread alone",
        "BM_Search/threads:0": "search (SearchBonds, no output), worker threads",
        "BM_WriteLines/flush_each:1": "write lines, flush after each (old form)",
        "BM_WriteLines/flush_each:0": "write lines through the buffer (BondLineWriter)",
    }
    print("Stages on %s, Google Benchmark medians of 5 repetitions, as shares of the "
          "end-to-end median (%.1f ms):" % (os.path.basename(path), total * 1e3))
    print()
    print("| stage | median ms | share of end to end |")
    print("|---|---:|---:|")
    for r in results:
        if r.get("aggregate_name") != "median":
            continue
        name = r["run_name"]
        if name not in names:
            continue
        ms = r["real_time"] if r["time_unit"] == "ms" else r["real_time"] / 1e6
        print("| %s | %.2f | %.1f %% |" % (names[name], ms, ms / 1e3 / total * 100))
    print()


def floor(record_floor, quelltor, path, runs):
    medians = alternate({"wc": ["wc", "-l", path], "records": [record_floor, path],
                         "quelltor": [quelltor, path]}, runs)
    print("What a run must at least do, on %s, median of %d runs each, alternately:" % (
        os.path.basename(path), runs))
    print()
    print("| program | median ms | ratio to wc -l |")
    print("|---|---:|---:|")
    for name, label in (("wc", "wc -l"), ("records", "read and build the records only"),
                        ("quelltor", "quelltor")):
        print("| %s | %.1f | %.2f |" % (label, medians[name] * 1e3, medians[name] / medians["wc"]))
    print()


def every_core(quelltor, structures, by_atoms, runs):
    """The threaded read on large files: ratios to wc -l, and the targets."""
    one_thread = ["env", "QUELLTOR_THREADS=1", quelltor]
    rows = []
    for label, path in structures:
        if run_once([quelltor, path]) != run_once(one_thread + [path]):
            sys.exit("the threaded and the one-thread read differ on %s" % path)
        medians = alternate({"quelltor": [quelltor, path], "one": one_thread + [path],
                             "wc": ["wc", "-l", path]}, runs)
        size = os.path.getsize(path)
        rows.append((label, size, medians, peak_rss([quelltor, path])))
    print("Big files on every core: quelltor, the same with QUELLTOR_THREADS=1 (reading and "
          "searching on one thread) and wc -l, median of %d runs each, alternately (identical "
          "outputs):" % runs)
    print()
    print("| structure | file MB | quelltor ms | one thread ms | wc -l ms | ratio to wc -l "
          "| one thread / quelltor | peak RSS / file |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for label, size, m, peak in rows:
        print("| %s | %.1f | %.1f | %.1f | %.1f | %.2f | %.2f | %.2f |" % (
            label, size / 1e6, m["quelltor"] * 1e3, m["one"] * 1e3, m["wc"] * 1e3,
            m["quelltor"] / m["wc"], m["one"] / m["quelltor"], peak / size))
    print()
    print("Targets: 1M atoms within 4x wc -l: %s." % ", ".join(
        "%s %.2f" % (label, m["quelltor"] / m["wc"]) for label, _, m, _ in rows))
    if 100000 in by_atoms and 5000000 in by_atoms:
        small, large = by_atoms[100000], by_atoms[5000000]
        print("Time per atom at 5M over that at 100k (within 1.3): %.2f." % (
            (large["quelltor"] / large["atoms"]) / (small["quelltor"] / small["atoms"])))
    print("Peak RSS over the file (within 2): %s." % ", ".join(
        ["%s %.2f" % (label, peak / size) for label, size, _, peak in rows] +
        ["%s atoms %.2f" % (format(a, ","), by_atoms[a]["peak"] / by_atoms[a]["bytes"])
         for a in sorted(by_atoms) if a >= 1000000]))
    print()


def ensure_cif(pdb_path):
    """The archive-layout mmCIF form of a PDB file, beside it."""
    path = os.path.splitext(pdb_path)[0] + "_archive.cif"
    generator = os.path.join(ROOT, "tools", "pdb_to_cif.py")
    if (not os.path.exists(path) or os.path.getmtime(path) < os.path.getmtime(generator)
            or os.path.getmtime(path) < os.path.getmtime(pdb_path)):
        print("generating %s ..." % path, file=sys.stderr)
        subprocess.run([sys.executable, generator, pdb_path, path + ".part", "--layout",
                        "archive"], check=True)
        os.replace(path + ".part", path)
    return path


def cif_against_pdb(quelltor, pairs, baseline=None):
    """quelltor on the same structure as PDB and as mmCIF, and the target; with
    `baseline`, another build of the tool on both too, in the same rounds."""
    rows = []
    for label, pdb, cif, rounds in pairs:
        if run_once([quelltor, pdb]) != run_once([quelltor, cif]):
            sys.exit("the PDB and the mmCIF file of %s give different outputs" % label)
        commands = {"pdb": [quelltor, pdb], "cif": [quelltor, cif]}
        if baseline:
            # A run after a long one may come out slower (the memory it
            # left): this build's PDB run follows the baseline's PDB run.
            commands.update({"base cif": [baseline, cif], "base pdb": [baseline, pdb]})
        medians = alternate(commands, rounds)
        rows.append((label, os.path.getsize(pdb), os.path.getsize(cif), rounds, medians))
    print("mmCIF against PDB: quelltor on the same structure in both formats, medians, %s "
          "alternately (identical outputs):" % ("all four" if baseline else "the two"))
    print()
    extra = " baseline PDB ms | baseline mmCIF ms | baseline mmCIF / PDB |" if baseline else ""
    print("| structure | PDB MB | mmCIF MB | runs each | PDB ms | mmCIF ms | mmCIF / PDB |" + extra)
    print("|---|---:|---:|---:|---:|---:|---:|" + ("---:|---:|---:|" if baseline else ""))
    for label, pdb_size, cif_size, rounds, m in rows:
        row = "| %s | %.1f | %.1f | %d | %.1f | %.1f | %.2f |" % (
            label, pdb_size / 1e6, cif_size / 1e6, rounds, m["pdb"] * 1e3, m["cif"] * 1e3,
            m["cif"] / m["pdb"])
        if baseline:
            row += " %.1f | %.1f | %.2f |" % (m["base pdb"] * 1e3, m["base cif"] * 1e3,
                                            m["base cif"] / m["base pdb"])
        print(row)
    print()
    if baseline:
        print("Baseline: %s." % baseline)
    print("Target: mmCIF within 1.5x of PDB: %s." % ", ".join(
        "%s %.2f" % (label, m["cif"] / m["pdb"]) for label, _, _, _, m in rows))
    print()


def compare(quelltor, exhaustive, path, runs):
    fast = run_once([quelltor, path])
    slow = run_once([exhaustive, path])
    if fast != slow:
        sys.exit("quelltor and the exhaustive search differ on %s" % path)
    medians = alternate({"grid": [quelltor, path], "exhaustive": [exhaustive, path]}, runs)
    lines = fast[1].count(b"\n")
    print("Against the exhaustive search on %s (%d bond lines, identical output and status), "
          "median of %d runs each, alternately:" % (os.path.basename(path), lines, runs))
    print()
    print("| search | median ms |")
    print("|---|---:|")
    print("| grid (quelltor) | %.1f |" % (medians["grid"] * 1e3))
    print("| exhaustive | %.1f |" % (medians["exhaustive"] * 1e3))
    print()
    print("Speed-up: %.1fx" % (medians["exhaustive"] / medians["grid"]))
    print()


def gzipped(source, target):
    """`target`, the gzip form (level 9) of `source`, made when missing."""
    if not os.path.exists(target) or os.path.getmtime(target) < os.path.getmtime(source):
        print("generating %s ..." % target, file=sys.stderr)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(source, "rb") as f:
            data = f.read()
        with open(target + ".part", "wb") as f:
            f.write(gzip.compress(data, compresslevel=9, mtime=0))
        os.replace(target + ".part", target)
    return target


def gzip_files(data_dir, shared):
    files = []
    gz_dir = os.path.join(shared, "gz")
    if os.path.isdir(gz_dir):
        entries = [os.path.join(gz_dir, n) for n in os.listdir(gz_dir) if n.endswith(".gz")]
        if entries:
            files.append(max(entries, key=os.path.getsize))
    igy = os.path.join(shared, "cif", "1igy.cif")
    if os.path.exists(igy):
        files.append(gzipped(igy, os.path.join(data_dir, "1igy.cif.gz")))
    cif = os.path.join(data_dir, "tiled_1000000.cif")
    pdb = ensure_structure(data_dir, 1000000)
    converter = os.path.join(ROOT, "tools", "pdb_to_cif.py")
    if not os.path.exists(cif) or os.path.getmtime(cif) < max(os.path.getmtime(pdb),
                                                                os.path.getmtime(converter)):
        print("generating %s ..." % cif, file=sys.stderr)
        subprocess.run([sys.executable, converter, pdb, cif + ".part"], check=True)
        os.replace(cif + ".part", cif)
    files.append(gzipped(cif, cif + ".gz"))
    return files


def decompressed(path, data_dir):
    """The text of gzip file `path` as DIR/bench_data/NAME without .gz, made when missing."""
    target = os.path.join(data_dir, os.path.basename(path)[:-len(".gz")])
    if not os.path.exists(target):
        print("generating %s ..." % target, file=sys.stderr)
        with gzip.open(path, "rb") as f:
            data = f.read()
        with open(target + ".part", "wb") as f:
            f.write(data)
        os.replace(target + ".part", target)
    return target


def gzip_against_zcat(quelltor, data_dir, shared, runs):
    igzip = shutil.which("igzip")
    print("gzip input, medians, alternately: quelltor FILE against zcat FILE, "
          "quelltor on the decompressed text%s (%d runs each, %d for files under 1 MB "
          "compressed, whose runs take milliseconds):" % (
              " and igzip -dc FILE (ISA-L's inflate alone)" if igzip else "", runs, 11 * runs))
    print()
    print("| file | MB gzip | runs each | quelltor ms | zcat ms | quelltor / zcat | on the text ms | "
          "text / zcat |%s" % (" igzip -dc ms | igzip / zcat |" if igzip else ""))
    print("|---|---:|---:|---:|---:|---:|---:|---:|%s" % ("---:|---:|" if igzip else ""))
    ratios = []
    for path in gzip_files(data_dir, shared):
        commands = {"quelltor": [quelltor, path], "zcat": ["zcat", path],
                    "text": [quelltor, decompressed(path, data_dir)]}
        if igzip:
            commands["igzip"] = [igzip, "-dc", path]
        rounds = runs * 11 if os.path.getsize(path) < 1e6 else runs
        m = alternate(commands, rounds)
        ratios.append((os.path.basename(path), m["quelltor"] / m["zcat"]))
        row = "| %s | %.2f | %d | %.1f | %.1f | %.2f | %.1f | %.2f |" % (
            os.path.basename(path), os.path.getsize(path) / 1e6, rounds, m["quelltor"] * 1e3,
            m["zcat"] * 1e3, m["quelltor"] / m["zcat"], m["text"] * 1e3, m["text"] / m["zcat"])
        if igzip:
            row += " %.1f | %.2f |" % (m["igzip"] * 1e3, m["igzip"] / m["zcat"])
        print(row)
    print()
    print("Target: within 0.7x of zcat: " +
          ", ".join("%s %.2f" % (name, ratio) for name, ratio in ratios) + ".")
    print()


def whole_folders(quelltor, data_dir, runs):
    """The batch over a sample archive against a process per entry."""
    archive = os.path.join(data_dir, "archive")
    subprocess.run([sys.executable, os.path.join(ROOT, "tools", "sample_archive.py"), archive],
                   check=True)
    listing = os.path.join(archive, "LIST")
    listing0 = os.path.join(archive, "LIST0")
    with open(listing) as f:
        entries = [line.rstrip("\n") for line in f if line.strip()]
    processors = os.cpu_count() or 1
    parallel = ["xargs", "-0", "-P", str(processors), "-n", "1"]
    commands = {
        "batch": [quelltor, "--format=tsv", "--no-progress", "--files-from=" + listing],
        "zcat": parallel + ["zcat"],
        "each": parallel + [quelltor],
    }
    # The same bonds either way: a row per bond line of the runs per entry,
    # counted per run (the outputs of parallel runs interleave in a pipe).
    rows = subprocess.run(commands["batch"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          check=False).stdout.count(b"\n") - 1
    count = 'exec "$0" "$1" | grep -c "^hydrogen bond between"'
    with open(listing0, "rb") as names:
        counts = subprocess.run(parallel + ["sh", "-c", count, quelltor], stdin=names,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                check=False).stdout.split()
    lines = sum(int(c) for c in counts)
    if rows != lines:
        sys.exit("the batch wrote %d rows, the runs per entry %d bond lines" % (rows, lines))
    m = alternate(commands, runs, {"zcat": listing0, "each": listing0})
    kinds = {}
    for path in entries:
        kind = "." + ".".join(os.path.basename(path).split(".")[1:])
        kinds[kind] = kinds.get(kind, 0) + 1
    packed = sum(os.path.getsize(path) for path in entries)
    print("Whole folders in one run: %d entries (%s; %.0f MB compressed), %s bonds, N = %d "
          "processors, median of %d runs each, alternately, output to /dev/null:" % (
              len(entries), ", ".join("%d %s" % (kinds[k], k) for k in sorted(kinds)),
              packed / 1e6, format(rows, ","), processors, runs))
    print()
    print("| command | median s | entries / s | ratio to the batch |")
    print("|---|---:|---:|---:|")
    for name, label in (("batch", "`quelltor --format=tsv --files-from=LIST`"),
                        ("zcat", "`xargs -0 -P N -n 1 zcat < LIST0`"),
                        ("each", "`xargs -0 -P N -n 1 quelltor < LIST0`")):
        print("| %s | %.3f | %.0f | %.2f |" % (label, m[name], len(entries) / m[name],
                                              m[name] / m["batch"]))
    print()
    print("Targets: the batch within zcat's time: %.2f of it; faster than quelltor per entry: "
          "%.2f of its time." % (m["batch"] / m["zcat"], m["batch"] / m["each"]))
    print()


def machine():
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "%s, %d cores" % (model, os.cpu_count() or 0)


def mmcif(quelltor, data_dir, args):
    crambin = ensure_structure(data_dir, 1000000)
    groel = ensure_structure(data_dir, 1000000, "1aon.pdb.gz", "groel")
    pairs = [("crambin tiled, 1M atoms", crambin, ensure_cif(crambin), args.runs),
             ("GroEL-GroES tiled, 1M atoms", groel, ensure_cif(groel), args.runs)]
    igy = [os.path.join(args.archive, "pdb", "1igy.pdb"),
           os.path.join(args.archive, "cif", "1igy.cif")]
    if all(os.path.exists(path) for path in igy):
        pairs.append(("1IGY", igy[0], igy[1], 5 * args.runs))
    else:
        print("(no %s: 1IGY left out)" % igy[1])
        print()
    cif_against_pdb(quelltor, pairs, args.baseline)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--sizes", default="10000 100000 1000000 5000000")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--compare", default="")
    parser.add_argument("--archive",
                        default=shared_data() or os.path.join(ROOT, "..", "shared", "data"),
                        help="structure archive samples (gz/, cif/, pdb/) for the gzip and "
                        "the mmCIF comparisons")
    parser.add_argument("--only", choices=("mmcif",), default=None,
                        help="print this table alone")
    parser.add_argument("--baseline", default="",
                        help="another build of quelltor, run beside it in the mmCIF table")
    args = parser.parse_args()
    if args.runs < 5:
        sys.exit("at least 5 runs each")
    quelltor = os.path.join(args.build, "quelltor")
    data_dir = os.path.join(args.build, "bench_data")
    sizes = [int(s) for s in args.sizes.split()]
    if args.only == "mmcif":
        print("Machine: %s" % machine())
        print()
        mmcif(quelltor, data_dir, args)
        return
    files = [(atoms, ensure_structure(data_dir, atoms)) for atoms in sizes]
    print("Machine: %s" % machine())
    print()
    by_atoms = end_to_end(quelltor, files, args.runs)
    stage_bench = os.path.join(args.build, "bench", "stage_bench")
    staged = [a for a in sizes if a <= 1000000]
    if staged and os.path.exists(stage_bench):
        atoms = max(staged)
        stages(stage_bench, dict(files)[atoms], by_atoms[atoms]["quelltor"])
        record_floor = os.path.join(args.build, "bench", "record_floor")
        if os.path.exists(record_floor):
            floor(record_floor, quelltor, dict(files)[atoms], args.runs)
    crambin = dict(files).get(1000000) or ensure_structure(data_dir, 1000000)
    groel = ensure_structure(data_dir, 1000000, "1aon.pdb.gz", "groel")
    every_core(quelltor, [("crambin tiled, 1M atoms", crambin),
                          ("GroEL-GroES tiled, 1M atoms", groel)], by_atoms, args.runs)
    mmcif(quelltor, data_dir, args)
    if args.compare:
        compare(quelltor, os.path.join(args.build, "bench", "quelltor_exhaustive"), args.compare,
                args.runs)
    gzip_against_zcat(quelltor, data_dir, args.archive, args.runs)
    whole_folders(quelltor, data_dir, args.runs)


if __name__ == "__main__":
    main()
