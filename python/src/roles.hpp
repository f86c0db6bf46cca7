#pragma once
// The roles of the atoms as a call asks for them (by name or by position,
// placed hydrogens or the file's), and what the roles by name set aside,
// in the forms the Python package passes on.

#include <pybind11/pybind11.h>

#include <quelltor/geometry/named_roles.hpp>

namespace quelltor::python {

namespace py = pybind11;

/// The package's `atoms` and `hydrogens` choices, as the Python layer
/// checked them.
struct RoleChoice {
  bool by_name = true;
  bool file_hydrogens = false;

  AtomRoles atoms() const { return by_name ? AtomRoles::by_name : AtomRoles::positional; }
  Hydrogens hydrogens() const { return file_hydrogens ? Hydrogens::file : Hydrogens::placed; }
};

/// (incomplete_residues, alternate_atoms, breaks) with atoms by name; None
/// by position, which sets nothing aside.
inline py::object SetAsideCounts(const RoleChoice& roles, const SetAside& set_aside) {
  if (!roles.by_name) return py::none();
  return py::make_tuple(set_aside.incomplete_residues, set_aside.alternate_atoms,
                        set_aside.breaks);
}

}  // namespace quelltor::python
