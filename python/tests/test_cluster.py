"""quelltor.cluster.map_hbonds on a LocalCluster of two worker processes over
the bundled files: the same table as one search after another in this
process, and every failed file reported."""

import glob
import os
import time

import numpy as np
import pytest

import quelltor
from conftest import DATA

distributed = pytest.importorskip("distributed")
from quelltor.cluster import map_hbonds  # noqa: E402

# Debian's tornado warns about a call that distributed makes.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")


def serial(paths, **choices):
    """Each path's bonds (those before a failure for a failed one) and the
    failures, one search after another."""
    parts, failures = [], []
    for path in paths:
        try:
            parts.append((path, quelltor.hbonds(path, threads=1, **choices)))
        except (OSError, quelltor.Error) as e:
            failures.append((path, type(e)))
            if getattr(e, "bonds", None) is not None:
                parts.append((path, e.bonds))
    return parts, failures


def test_local_cluster_gives_the_serial_result(tmp_path):
    paths = sorted(glob.glob(os.path.join(DATA, "*")))
    paths += [str(tmp_path / "missing.pdb"), str(tmp_path)]
    # By position, as the angle fault of its fixture needs.
    parts, failures = serial(paths, atoms="positional")
    assert {error for _, error in failures} == {
        FileNotFoundError, IsADirectoryError, quelltor.ReadError, quelltor.AngleError}
    by_name, _ = serial(paths)

    start = time.monotonic()
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        result = map_hbonds(client, paths, per_task=4, timeout=120, atoms="positional")
        named = map_hbonds(client, paths, per_task=4, timeout=120)
        with pytest.raises(ValueError, match="^atoms: "):
            map_hbonds(client, paths, atoms="first")
    assert time.monotonic() - start < 120
    # The default is by name, on the workers too.
    assert named.bonds.tobytes() != result.bonds.tobytes()
    assert len(named.bonds) == sum(len(bonds) for _, bonds in by_name)
    assert all((named.bonds[name] == np.concatenate([b[name] for _, b in by_name])).all()
               for name in quelltor.BOND_FIELDS)

    table = result.bonds
    assert table.dtype.names == ("file",) + quelltor.BOND_FIELDS
    assert len(table) == sum(len(bonds) for _, bonds in parts)
    row = 0
    for path, bonds in parts:
        block = table[row:row + len(bonds)]
        assert (block["file"] == path).all()
        for name in quelltor.BOND_FIELDS:
            np.testing.assert_array_equal(block[name], bonds[name])
        row += len(bonds)
    assert [(f.path, type(f.error)) for f in result.failures] == failures
    # The errors came back from the workers whole, with their bonds.
    for failure in result.failures:
        if isinstance(failure.error, quelltor.AngleError):
            assert len(failure.error.bonds) > 0
        if isinstance(failure.error, OSError):
            assert failure.error.filename == failure.path
