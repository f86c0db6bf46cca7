"""Every failure and its exception: what open() raises for a path that cannot
be opened, ReadError and AngleError with the bonds found before."""

import errno
import os
import pathlib
import pickle

import numpy as np
import pytest

import quelltor
from conftest import DATA, bond_keys, data, expected_output


@pytest.mark.parametrize("path, error, code", [
    ("/nonexistent/quelltor/x.pdb", FileNotFoundError, errno.ENOENT),
    (pathlib.Path("/nonexistent/x.cif.gz"), FileNotFoundError, errno.ENOENT),
    ("", FileNotFoundError, errno.ENOENT),
    (DATA, IsADirectoryError, errno.EISDIR),
    (os.path.join(DATA, "1crn.pdb", "x"), NotADirectoryError, errno.ENOTDIR),
])
@pytest.mark.parametrize("call", [quelltor.hbonds, quelltor.read])
def test_open_failures_raise_as_open_does(call, path, error, code):
    with pytest.raises(error) as caught:
        call(path)
    assert caught.value.errno == code
    assert caught.value.filename is path
    # The same class and errno that Python's own open() gives.
    with pytest.raises(error):
        open(path, "rb")


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads any file")
def test_unreadable_file_is_a_permission_error(tmp_path):
    path = tmp_path / "locked.pdb"
    path.write_bytes(open(data("1crn.pdb"), "rb").read())
    path.chmod(0)
    with pytest.raises(PermissionError):
        quelltor.hbonds(path)


def test_bad_paths():
    with pytest.raises(ValueError, match="null byte"):
        quelltor.hbonds("1crn\0.pdb")
    with pytest.raises(TypeError):
        quelltor.hbonds(42)


@pytest.mark.parametrize("fixture, expected", [
    ("1crn_truncated.pdb.gz", "1crn_truncated.txt"),
    ("ideal_helix_partial_row.cif", "mmcif_partial_row.txt"),
    ("no_atom_site.cif", "mmcif_no_atom_site.txt"),
])
def test_read_error_keeps_the_bonds_before_it(in_data, fixture, expected):
    # The expected outputs are the classic tool's: its roles by position.
    bonds, message = expected_output(expected)
    with pytest.raises(quelltor.ReadError) as caught:
        quelltor.hbonds(fixture, atoms="positional")
    assert str(caught.value) == message
    assert bond_keys(caught.value.bonds) == bonds
    assert caught.value.bonds.dtype.names == quelltor.BOND_FIELDS
    with pytest.raises(quelltor.ReadError) as from_read:
        quelltor.read(fixture)
    assert str(from_read.value) == message
    atoms = from_read.value.structure
    assert bond_keys(quelltor.hbonds_from_atoms(atoms.coord, atoms.res_seq,
                                                atoms="positional")) == bonds
    # By name the bonds before the failure are those of the atoms read.
    with pytest.raises(quelltor.ReadError) as by_name:
        quelltor.hbonds(fixture, models="together")
    assert by_name.value.bonds.tobytes() == quelltor.hbonds_from_atoms(
        atoms.coord, atoms.res_seq, atoms.icode, atoms.chain, atoms.atom_name, atoms.res_name,
        atoms.model, atoms.alt_loc).tobytes()


def test_angle_error_stops_at_the_fault():
    bonds, message = expected_output("angle_fault.txt")
    assert message == "Error, float Points2Angle()" and len(bonds) > 0
    # The fault is the copied hydrogen of a residue of one atom, which only
    # the roles by position give.
    with pytest.raises(quelltor.AngleError) as caught:
        quelltor.hbonds(data("angle_fault.pdb"), atoms="positional")
    assert str(caught.value) == "Error, float Points2Angle() in " + data("angle_fault.pdb")
    assert bond_keys(caught.value.bonds) == bonds
    s = quelltor.read(data("angle_fault.pdb"))
    with pytest.raises(quelltor.AngleError) as from_atoms:
        quelltor.hbonds_from_atoms(s.coord, s.res_seq, atoms="positional")
    assert bond_keys(from_atoms.value.bonds) == bonds
    assert str(from_atoms.value) == "Error, float Points2Angle() in the given atoms"


def test_errors_share_a_base_and_survive_pickling():
    with pytest.raises(quelltor.Error) as caught:
        quelltor.hbonds(data("angle_fault.pdb"), atoms="positional")
    again = pickle.loads(pickle.dumps(caught.value))
    assert type(again) is quelltor.AngleError and str(again) == str(caught.value)
    np.testing.assert_array_equal(again.bonds, caught.value.bonds)
    with pytest.raises(quelltor.ReadError) as read:
        quelltor.read(data("1crn_truncated.pdb.gz"))
    again = pickle.loads(pickle.dumps(read.value))
    np.testing.assert_array_equal(again.structure.coord, read.value.structure.coord)
    assert issubclass(quelltor.ReadError, quelltor.Error) and again.bonds is None
