// hbonds: the bonds of a file, or of atoms that another library holds.
//
// Each call returns (bonds, kind, message, errno) and the package's Python
// layer turns a failure into its exception. The arrays come checked and
// converted from there; the checks here only keep a direct caller from
// reading past an array.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>

#include <quelltor/analysis.hpp>

#include "atom_arrays.hpp"
#include "bindings.hpp"
#include "bond_table.hpp"

namespace quelltor::python {
namespace {

SearchOptions WithThreads(unsigned threads) {
  SearchOptions options;
  options.threads = threads;
  return options;
}

py::object BondsFromPath(const std::string& path, unsigned threads, bool apart) {
  AnalysisOptions options;
  options.search = WithThreads(threads);
  options.models = apart ? Models::apart : Models::together;
  Analysis analysis;
  {
    py::gil_scoped_release unlocked;
    analysis = AnalyzeFile(path.c_str(), options);
  }
  py::object result =
      py::make_tuple(BondTable(analysis, WorkThreads(threads))) + Outcome(analysis, path);
  DiscardWithoutGil(analysis);
  return result;
}

py::object BondsFromAtoms(const py::array& coord, const py::array& res_seq, const py::object& icode,
                          const py::object& chain, const py::object& atom_name,
                          const py::object& res_name, const py::object& model, unsigned threads) {
  if (!py::isinstance<py::array_t<float>>(coord) || coord.ndim() != 2 || coord.shape(1) != 3 ||
      !IsContiguous(coord))
    throw py::type_error("coord: expected a C-contiguous float32 array of shape (n, 3)");
  const auto n = static_cast<std::size_t>(coord.shape(0));
  const float* xyz = static_cast<const float*>(coord.data());
  Analysis analysis;
  AtomsFromArrays(xyz, n, AtomArrays{res_seq, icode, chain, atom_name, res_name, model},
                  analysis.atoms, analysis.models);
  {
    py::gil_scoped_release unlocked;
    AnalyzeAtoms(analysis, WithThreads(threads));
  }
  py::object result = py::make_tuple(BondTable(analysis, WorkThreads(threads))) +
                      Outcome(analysis, "the given atoms");
  DiscardWithoutGil(analysis);
  return result;
}

}  // namespace

void BindBonds(py::module_& m) {
  m.def("hbonds", &BondsFromPath, py::arg("path"), py::arg("threads"), py::arg("apart"),
        "hbonds(path: bytes, threads: int, apart: bool) -> (bonds, kind, message, errno). The "
        "bonds of the file at path, its models searched apart or together; quelltor.hbonds is "
        "the public form.");
  m.def("hbonds_from_atoms", &BondsFromAtoms, py::arg("coord"), py::arg("res_seq"),
        py::arg("icode"), py::arg("chain"), py::arg("atom_name"), py::arg("res_name"),
        py::arg("model"), py::arg("threads"),
        "hbonds_from_atoms(coord, res_seq, icode, chain, atom_name, res_name, model, threads) "
        "-> (bonds, kind, message, errno). quelltor.hbonds_from_atoms is the public form.");
}

}  // namespace quelltor::python
