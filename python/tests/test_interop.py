"""Atoms as gemmi and MDAnalysis read them give the bonds of the file: their
ATOM records in file order, handed to hbonds_from_atoms."""

import numpy as np
import pytest

import quelltor
from conftest import data

# 1AVY: three chains of a coiled coil; 1ORC: insertion codes 56A-56E and
# alternate locations; 1EJG: two conformers of most residues (gemmi marks a
# blank alternate location as a NUL).
FIXTURES = ["pdb1avy.ent.gz", "1orc_insertion_codes.pdb", "1ejg.pdb"]


@pytest.mark.parametrize("fixture", FIXTURES)
def test_gemmi_atoms(fixture):
    gemmi = pytest.importorskip("gemmi")
    structure = gemmi.read_structure(data(fixture))
    atoms = [(model, chain, residue, atom)
             for model in structure for chain in model for residue in chain
             if residue.het_flag == "A" for atom in residue]
    bonds = quelltor.hbonds_from_atoms(
        np.array([atom.pos.tolist() for _, _, _, atom in atoms]),
        [residue.seqid.num for _, _, residue, _ in atoms],
        icode=[residue.seqid.icode for _, _, residue, _ in atoms],
        chain=[chain.name for _, chain, _, _ in atoms],
        atom_name=[atom.name for _, _, _, atom in atoms],
        res_name=[residue.name for _, _, residue, _ in atoms],
        model=[int(model.name) for model, _, _, _ in atoms],
        alt_loc=[atom.altloc for _, _, _, atom in atoms])
    expected = quelltor.hbonds(data(fixture))
    assert len(expected) > 0
    np.testing.assert_array_equal(bonds, expected)


@pytest.mark.parametrize("fixture", FIXTURES)
def test_mdanalysis_atoms(fixture):
    mda = pytest.importorskip("MDAnalysis")
    universe = mda.Universe(data(fixture), format="PDB")
    atoms = universe.select_atoms("record_type ATOM")
    assert atoms.positions.dtype == np.float32
    bonds = quelltor.hbonds_from_atoms(atoms.positions, atoms.resids, icode=atoms.icodes,
                                       chain=atoms.chainIDs, atom_name=atoms.names,
                                       res_name=atoms.resnames, alt_loc=atoms.altLocs)
    expected = quelltor.hbonds(data(fixture))
    assert len(expected) > 0
    np.testing.assert_array_equal(bonds, expected)
