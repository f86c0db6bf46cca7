"""Backbone N-H...O hydrogen bonds of protein structures, as numpy arrays.

Quelltor reads a protein structure (PDB or PDBx/mmCIF, plain or gzip),
places the backbone amide hydrogens itself and finds every backbone
N-H...O hydrogen bond that passes a fixed distance and angle test: the same
bonds, in the same order, as the command-line tool prints, with the
identities of the two atoms and the geometry of each bond.

    >>> import quelltor
    >>> bonds = quelltor.hbonds("1crn.pdb")
    >>> len(bonds), bonds[0]["donor_seq"], bonds[0]["acceptor_seq"]
    (25, 3, 33)

- hbonds(path): the bonds of a file, one row per bond.
- read(path): the atoms as the reader takes them, as arrays.
- hbonds_from_atoms(coord, res_seq, ...): the bonds of atoms that another
  library (gemmi, MDAnalysis, Biotite, ...) holds.
- quelltor.cluster.map_hbonds: hbonds over many files on a Dask cluster.

Text fields (chains, insertion codes, names) are numpy fixed-width unicode
strings whose characters are the file's bytes read as Latin-1, so every
byte survives (name.encode("latin-1") gives the bytes back); a blank chain or
insertion code is the empty string. The compiled work runs without the GIL,
so threads of one program search files in parallel, and every call is safe
from many threads at once.
"""

import operator
import os
from typing import Any, NamedTuple, Optional, Union

import numpy as np

from . import _core

__version__: str = _core.__version__

__all__ = [
    "AngleError",
    "BOND_FIELDS",
    "Error",
    "ReadError",
    "Structure",
    "hbonds",
    "hbonds_from_atoms",
    "read",
]

#: The fields of a bond row, in order (see hbonds).
BOND_FIELDS = (
    "donor", "donor_model", "donor_chain", "donor_seq", "donor_icode", "donor_res", "donor_atom",
    "acceptor", "acceptor_model", "acceptor_chain", "acceptor_seq", "acceptor_icode",
    "acceptor_res", "acceptor_atom", "h_o", "n_o", "angle", "energy",
)

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


class Error(Exception):
    """A structure that could not be searched to the end. `bonds` holds the
    bonds found before the failure (a bond array as hbonds returns, or None
    where the call finds no bonds)."""

    def __init__(self, message: str, bonds: Optional[np.ndarray] = None) -> None:
        super().__init__(message)
        self.bonds = bonds

    def __reduce__(self) -> Any:
        # Keeps .bonds when the error travels between processes (Dask).
        return (type(self), (str(self), self.bonds), self.__dict__)


class ReadError(Error):
    """The file opened but could not be read to the end: a read failed,
    compressed data was damaged or truncated, or an mmCIF file is malformed.
    The message is the tool's, "Error in Reading PATH: reason". From hbonds,
    `bonds` holds the bonds of the atoms read before the failure; from read,
    `structure` holds those atoms."""

    def __init__(self, message: str, bonds: Optional[np.ndarray] = None,
                 structure: Optional["Structure"] = None) -> None:
        super().__init__(message, bonds)
        self.structure = structure

    def __reduce__(self) -> Any:
        return (type(self), (str(self), self.bonds, self.structure), self.__dict__)


class AngleError(Error):
    """The N-H...O angle of a pair could not be computed (its cosine lay too
    far outside [-1, 1]), which ends the search there, as it ends the tool's
    run. `bonds` holds the bonds found before that pair, in order."""


class Structure(NamedTuple):
    """The atoms of a file as the reader takes them (ATOM records only, in
    file order), one array entry per atom, and where each residue starts.

    coord: (n, 3) float32; res_seq: int32; icode, chain: str (blank as "");
    atom_name (the reader's form: columns 14-16, then column 13, so " CA "
    is "CA" and "1HB " is "HB1"), res_name: str; model: int32 (the MODEL
    number, or mmCIF pdbx_PDB_model_num; 1 without); residue_starts: int32,
    index of each residue's first atom (a residue starts where res_seq or
    icode changes; a file without atoms has the one entry 0).
    """

    coord: np.ndarray
    res_seq: np.ndarray
    icode: np.ndarray
    chain: np.ndarray
    atom_name: np.ndarray
    res_name: np.ndarray
    model: np.ndarray
    residue_starts: np.ndarray

    def __repr__(self) -> str:
        return "Structure(%d atoms, %d residues)" % (len(self.coord), len(self.residue_starts))


def _path_bytes(path: PathLike) -> bytes:
    """The path as the system takes it; ValueError for a NUL, as open() says."""
    name = os.fsencode(os.fspath(path))
    if b"\0" in name:
        raise ValueError("embedded null byte")
    return name


def _threads(threads: Optional[int]) -> int:
    if threads is None:
        return 0
    if isinstance(threads, bool):
        raise TypeError("threads: expected None or a positive int, got bool")
    try:
        count = operator.index(threads)
    except TypeError:
        raise TypeError("threads: expected None or a positive int, got %s"
                        % type(threads).__name__) from None
    if count < 1:
        raise ValueError("threads: expected None or a positive int, got %d" % count)
    return min(count, 2**31 - 1)


def _raise_failure(kind: Optional[str], message: str, error: int, path: Any,
                   bonds: Optional[np.ndarray] = None,
                   structure: Optional[Structure] = None) -> None:
    if kind == "open":
        # What open() raises: the errno picks the subclass (FileNotFoundError,
        # PermissionError, IsADirectoryError, ...).
        raise OSError(error, os.strerror(error), path)
    if kind == "read":
        raise ReadError(message, bonds, structure)
    if kind == "angle":
        raise AngleError(message, bonds)


def hbonds(path: PathLike, threads: Optional[int] = None) -> np.ndarray:
    """The hydrogen bonds of the structure file at `path`.

    path: str, bytes or os.PathLike; a PDB or PDBx/mmCIF file, plain or
    gzip-compressed (told by content, not name); "-" reads standard input,
    as the command-line tool does.
    threads: worker threads for the search of a large structure; None for
    one per processor (at most 8). The result is the same for any number.

    Returns a structured array, one row per bond, in the tool's order (by
    donor, then acceptor), with the fields of BOND_FIELDS:

    - donor, acceptor (int32): residue numbers, the 0-based position of the
      residue among all residues of the file, as in the tool's bond line;
    - donor_model, donor_chain, donor_seq, donor_icode, donor_res,
      donor_atom: of the donor's N (the first atom of residue `donor`), its
      model number (int32), chain, resSeq (int32), insertion code, residue
      and atom names; acceptor_*: the same of the acceptor atom actually used
      (the fourth atom of residue `acceptor`, so one not named O shows);
    - h_o (float64): the H...O distance in A, the single-precision value the
      search tested against 3.0, exactly; n_o: the N...O distance, likewise;
    - angle (float64): the N-H...O angle in degrees;
    - energy (float64): the electrostatic energy of DSSP's model in
      kcal/mol, 27.888 (1/r(ON) + 1/r(CH) - 1/r(OH) - 1/r(CN)), unclamped.

    The tool's --format=tsv prints these values rounded (%.3f, %.2f).
    pandas.DataFrame(bonds) gives a table with one column per field.

    Raises FileNotFoundError, PermissionError, IsADirectoryError or another
    OSError when the file cannot be opened (as open() does, with .filename);
    ReadError when it cannot be read to the end, AngleError when the search
    fails on an angle; both carry the bonds found before as .bonds.

    Example:

        >>> b = quelltor.hbonds("tests/data/worked_example.pdb")
        >>> len(b), b[0][["donor_seq", "acceptor_seq", "h_o", "n_o", "angle"]]
        (1, (9, 7, 2., 3., 180.00000501))
        >>> pandas.DataFrame(b)  # one column per field
    """
    name = _path_bytes(path)
    bonds, kind, message, error = _core.hbonds(name, _threads(threads))
    _raise_failure(kind, message, error, path, bonds=bonds)
    return bonds


def read(path: PathLike) -> Structure:
    """The atoms of the structure file at `path` as the reader takes them.

    path: as for hbonds. Returns a Structure of arrays, one entry per ATOM
    record in file order (ATOM rows of an mmCIF file), with the residue
    start list the search works on.

    Raises OSError (FileNotFoundError, ...) as hbonds does, and ReadError
    with .structure, the atoms read before the failure.

    Example:

        >>> s = quelltor.read("tests/data/worked_example.pdb")
        >>> s
        Structure(12 atoms, 3 residues)
        >>> s.coord[8], s.res_seq[8], s.atom_name[8], s.residue_starts
        (array([0., 0., 0.], dtype=float32), 9, 'N', array([0, 4, 8], dtype=int32))
    """
    name = _path_bytes(path)
    arrays, kind, message, error = _core.read(name)
    structure = Structure(**arrays)
    _raise_failure(kind, message, error, path, structure=structure)
    return structure


def _coordinates(coord: Any) -> np.ndarray:
    try:
        a = np.asarray(coord)
    except ValueError as e:
        raise ValueError("coord: %s" % e) from None
    if a.dtype.kind != "f":
        raise TypeError("coord: expected floating-point coordinates, got dtype %s" % a.dtype)
    if a.ndim != 2 or a.shape[1] != 3:
        raise ValueError("coord: expected shape (n, 3), got %s" % (a.shape,))
    if a.dtype.itemsize > 8:
        # Through double first, as the reader rounds atof's double to float.
        a = a.astype(np.float64)
    return np.ascontiguousarray(a, dtype=np.float32)


def _per_atom(name: str, values: Any, n: int) -> np.ndarray:
    try:
        a = np.asarray(values)
    except ValueError as e:
        raise ValueError("%s: %s" % (name, e)) from None
    if a.ndim != 1:
        raise ValueError("%s: expected one entry per atom (a 1-D array), got shape %s"
                         % (name, a.shape))
    if len(a) != n:
        raise ValueError("%s: has %d entries for %d atoms" % (name, len(a), n))
    return a


def _integers(name: str, values: Any, n: int) -> np.ndarray:
    a = _per_atom(name, values, n)
    if a.size == 0:
        return np.zeros(0, dtype=np.int32)
    if a.dtype.kind not in "iu":
        raise TypeError("%s: expected integers, got dtype %s" % (name, a.dtype))
    low, high = np.iinfo(np.int32).min, np.iinfo(np.int32).max
    if int(a.min()) < low or int(a.max()) > high:
        raise ValueError("%s: values beyond the int32 range" % name)
    return np.ascontiguousarray(a, dtype=np.int32)


def _texts(name: str, values: Any, n: int) -> Any:
    """A numpy text array as it is, or any other sequence as a tuple, whose
    entries the compiled part takes as str or bytes."""
    if values is None:
        return None
    if isinstance(values, (str, bytes)):
        raise TypeError("%s: expected one entry per atom, got a single %s"
                        % (name, type(values).__name__))
    if isinstance(values, np.ndarray) and values.dtype.kind != "O":
        a = _per_atom(name, values, n)
        if a.dtype.kind not in "US":
            raise TypeError("%s: expected str or bytes entries, got dtype %s" % (name, a.dtype))
        return np.ascontiguousarray(a, dtype=a.dtype.newbyteorder("="))
    if isinstance(values, np.ndarray):
        values = _per_atom(name, values, n).tolist()
    items = tuple(values)
    if len(items) != n:
        raise ValueError("%s: has %d entries for %d atoms" % (name, len(items), n))
    return items


def hbonds_from_atoms(coord: Any, res_seq: Any, icode: Any = None, chain: Any = None,
                      atom_name: Any = None, res_name: Any = None, model: Any = None,
                      threads: Optional[int] = None) -> np.ndarray:
    """The hydrogen bonds of atoms that another library holds.

    One entry per atom, in file order, ATOM records only (as the reader
    takes them):

    coord: (n, 3) array of any floating-point dtype (or nested lists),
    rounded to float32 as the reader rounds a coordinate (float64 to the
    nearest float32; a wider type goes through float64 first, as atof's
    double does). Other shapes or non-float dtypes raise; NaN coordinates
    are allowed and take part in no bond. Any memory layout is accepted (a
    non-contiguous array is copied).
    res_seq: n integers (int32 range). Residues are grouped as the reader
    groups them: a residue starts where res_seq or icode changes.
    icode, chain: n strings; "" or " " is blank; of a longer string the
    first character counts, as the mmCIF reader takes it. Default: blank.
    atom_name, res_name: n strings, only reported in the rows. Default "".
    model: n integers, the model numbers reported. Default: 1.
    threads: as for hbonds.

    Strings are str or bytes, in a numpy text array (read straight from its
    buffer) or any other sequence (a list, an object array as MDAnalysis
    holds them, a pandas column); a str must hold Latin-1 characters only,
    bytes are taken as they are. Returns the bond array of hbonds. A wrong type raises TypeError, a wrong shape
    or length ValueError, naming the argument; AngleError as for hbonds.

    Example, with gemmi (ATOM records only, in file order):

        >>> st = gemmi.read_structure("1abc.pdb")
        >>> atoms = [(a, r, c, m) for m in st for c in m for r in c
        ...          if r.het_flag == "A" for a in r]
        >>> quelltor.hbonds_from_atoms(
        ...     [a.pos.tolist() for a, r, c, m in atoms],
        ...     [r.seqid.num for a, r, c, m in atoms],
        ...     icode=[r.seqid.icode for a, r, c, m in atoms],
        ...     chain=[c.name for a, r, c, m in atoms])
    """
    xyz = _coordinates(coord)
    n = len(xyz)
    seq = _integers("res_seq", res_seq, n)
    models = None if model is None else _integers("model", model, n)
    bonds, kind, message, error = _core.hbonds_from_atoms(
        xyz, seq, _texts("icode", icode, n), _texts("chain", chain, n),
        _texts("atom_name", atom_name, n), _texts("res_name", res_name, n), models,
        _threads(threads))
    _raise_failure(kind, message, error, None, bonds=bonds)
    return bonds
