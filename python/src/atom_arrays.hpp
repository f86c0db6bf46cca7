#pragma once
// Per-atom arrays from Python (coordinates, sequence numbers, names) as the
// records of an atom list, checked once.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>

#include <quelltor/structure/alt_locs.hpp>
#include <quelltor/structure/model_numbers.hpp>
#include <quelltor/structure/res_unit.hpp>

#include "text_fields.hpp"

namespace quelltor::python {

namespace py = pybind11;

/// True for a C-contiguous array.
bool IsContiguous(const py::array& a);

/// The checked data of a 1-D C-contiguous array of T with `n` entries;
/// TypeError or ValueError naming `name` otherwise.
template <class T>
const T* NumberColumn(const py::array& a, const char* name, std::size_t n) {
  if (!py::isinstance<py::array_t<T>>(a) || a.ndim() != 1 || !IsContiguous(a))
    throw py::type_error(std::string(name) + ": expected a C-contiguous 1-D array of " +
                         py::str(py::dtype::of<T>()).cast<std::string>());
  if (static_cast<std::size_t>(a.shape(0)) != n)
    throw py::value_error(std::string(name) + ": expected one entry per atom");
  return static_cast<const T*>(a.data());
}

/// The per-atom arguments of hbonds_from_atoms besides the coordinates.
struct AtomArrays {
  const py::array& res_seq;
  const py::object& icode;
  const py::object& chain;
  const py::object& atom_name;
  const py::object& res_name;
  const py::object& model;
  const py::object& alt_loc;  ///< None, or one string per atom
};

/// The records of `n` atoms from the arrays, in atom order: resSeq, the
/// four text fields (blank or empty where not given) and, when `xyz` is not
/// null, the coordinates (x, y, z per atom); their model numbers into
/// `models` when given, and the atoms whose alternate location is not blank
/// (the first character of its string) into `alt_locs`. Raises TypeError or
/// ValueError for an argument of the wrong kind, length or content, naming
/// it. Call with the GIL held; arrays are read without it.
void AtomsFromArrays(const float* xyz, std::size_t n, const AtomArrays& arrays, AtomList& atoms,
                     ModelRuns& models, AltLocs& alt_locs);

}  // namespace quelltor::python
