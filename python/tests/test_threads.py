"""Calls from many threads at once give what they give one at a time, and
the GIL is free while the compiled part works."""

import os
import subprocess
import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import quelltor
from conftest import REAL_FIXTURES, ROOT, data


@pytest.fixture(scope="module")
def tiled(tmp_path_factory):
    """Crambin tiled to 40,000 atoms: over 4,096 residues, so that the search
    itself runs on worker threads."""
    path = tmp_path_factory.mktemp("tiled") / "tiled_40000.pdb"
    subprocess.run([sys.executable, os.path.join(ROOT, "tools", "tile_structure.py"),
                    data("1crn.pdb"), "40000", str(path)], check=True)
    return str(path)


def test_thread_pool_gives_the_serial_results(tiled):
    paths = [data(f) for f, _ in REAL_FIXTURES] + [tiled]
    # Together, so that the atoms handed over give the same rows.
    serial = {p: quelltor.hbonds(p, models="together") for p in paths}
    apart = {p: quelltor.hbonds(p) for p in paths}
    atoms = {p: quelltor.read(p) for p in paths}

    def from_path(p):
        return p, quelltor.hbonds(p, models="together")

    def from_path_apart(p):
        return p, quelltor.hbonds(p)

    def from_atoms(p):
        s = atoms[p]
        return p, quelltor.hbonds_from_atoms(s.coord, s.res_seq, s.icode, s.chain, s.atom_name,
                                             s.res_name, s.model)

    def structure(p):
        return p, quelltor.read(p).coord

    jobs = paths * 4
    with ThreadPoolExecutor(max_workers=8) as pool:
        for p, bonds in list(pool.map(from_path, jobs)) + list(pool.map(from_atoms, jobs)):
            np.testing.assert_array_equal(bonds, serial[p])
        for p, bonds in pool.map(from_path_apart, jobs):
            np.testing.assert_array_equal(bonds, apart[p])
        for p, coord in pool.map(structure, jobs):
            np.testing.assert_array_equal(coord, atoms[p].coord)


def test_thread_counts_give_the_same_bonds(tiled):
    assert len(quelltor.read(tiled).residue_starts) > 4096
    one = quelltor.hbonds(tiled, threads=1)
    assert len(one) > 0
    for threads in (None, 2, 8, 64):
        np.testing.assert_array_equal(quelltor.hbonds(tiled, threads=threads), one)


@pytest.mark.parametrize("call", [quelltor.hbonds, quelltor.read])
def test_gil_is_free_while_reading(tmp_path, call):
    # The call blocks in the compiled part until a writer opens the FIFO.
    # Only another Python thread can be that writer, so with the GIL held
    # the two would wait for each other forever (CTest's timeout ends it).
    fifo = str(tmp_path / "fifo.pdb")
    os.mkfifo(fifo)
    result = {}
    reader = threading.Thread(target=lambda: result.update(value=call(fifo)))
    reader.start()
    with open(fifo, "wb") as f, open(data("1crn.pdb"), "rb") as source:
        f.write(source.read())
    reader.join(timeout=60)
    assert not reader.is_alive()
    expected = quelltor.hbonds(data("1crn.pdb")) if call is quelltor.hbonds else None
    if expected is not None:
        np.testing.assert_array_equal(result["value"], expected)
    else:
        assert len(result["value"].coord) == 327
