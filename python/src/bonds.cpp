// hbonds: the bonds of a file, or of atoms that another library holds.
//
// Each call returns (bonds, kind, message, errno) and the package's Python
// layer turns a failure into its exception. The arrays come checked and
// converted from there; the checks here only keep a direct caller from
// reading past an array.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <quelltor/analysis.hpp>
#include <string>
#include <thread>

#include "bindings.hpp"
#include "bond_table.hpp"
#include "text_fields.hpp"

namespace quelltor::python {
namespace {

SearchOptions WithThreads(unsigned threads) {
  SearchOptions options;
  options.threads = threads;
  return options;
}

// The threads that fill a table: as many as the search may use.
unsigned TableThreads(unsigned threads) {
  if (threads == 0) threads = std::thread::hardware_concurrency();
  return std::clamp(threads, 1u, kMostSearchThreads);
}

py::object BondsFromPath(const std::string& path, unsigned threads) {
  Analysis analysis;
  {
    py::gil_scoped_release unlocked;
    analysis = AnalyzeFile(path.c_str(), WithThreads(threads));
  }
  return py::make_tuple(BondTable(analysis, TableThreads(threads))) + Outcome(analysis, path);
}

bool IsContiguous(const py::array& a) {
  return (a.flags() & py::array::c_style) == py::array::c_style;
}

template <class T>
const T* NumberColumn(const py::array& a, const char* name, std::size_t n) {
  if (!py::isinstance<py::array_t<T>>(a) || a.ndim() != 1 || !IsContiguous(a))
    throw py::type_error(std::string(name) + ": expected a C-contiguous 1-D array of " +
                         py::str(py::dtype::of<T>()).cast<std::string>());
  if (static_cast<std::size_t>(a.shape(0)) != n)
    throw py::value_error(std::string(name) + ": expected one entry per atom");
  return static_cast<const T*>(a.data());
}

// A text column, or nothing for None.
std::optional<TextColumn> TextArgument(const py::object& value, const char* name, std::size_t n) {
  if (value.is_none()) return std::nullopt;
  const auto expected = [name] {
    return py::type_error(std::string(name) +
                          ": expected a C-contiguous 1-D array of str or bytes");
  };
  if (!py::isinstance<py::array>(value)) throw expected();
  const auto a = py::reinterpret_borrow<py::array>(value);
  const char kind = a.dtype().kind();
  if ((kind != 'U' && kind != 'S') || a.ndim() != 1 || !IsContiguous(a) ||
      !a.dtype().attr("isnative").cast<bool>())
    throw expected();
  if (static_cast<std::size_t>(a.shape(0)) != n)
    throw py::value_error(std::string(name) + ": expected one entry per atom");
  return TextColumn(static_cast<const char*>(a.data()), static_cast<std::size_t>(a.itemsize()),
                    kind == 'U');
}

py::object BondsFromAtoms(const py::array& coord, const py::array& res_seq, const py::object& icode,
                          const py::object& chain, const py::object& atom_name,
                          const py::object& res_name, const py::object& model, unsigned threads) {
  if (!py::isinstance<py::array_t<float>>(coord) || coord.ndim() != 2 || coord.shape(1) != 3 ||
      !IsContiguous(coord))
    throw py::type_error("coord: expected a C-contiguous float32 array of shape (n, 3)");
  const auto n = static_cast<std::size_t>(coord.shape(0));
  const float* xyz = static_cast<const float*>(coord.data());
  const std::int32_t* seq = NumberColumn<std::int32_t>(res_seq, "res_seq", n);
  const std::int32_t* models =
      model.is_none()
          ? nullptr
          : NumberColumn<std::int32_t>(py::reinterpret_borrow<py::array>(model), "model", n);
  const std::optional<TextColumn> icodes = TextArgument(icode, "icode", n);
  const std::optional<TextColumn> chains = TextArgument(chain, "chain", n);
  const std::optional<TextColumn> atom_names = TextArgument(atom_name, "atom_name", n);
  const std::optional<TextColumn> res_names = TextArgument(res_name, "res_name", n);

  Analysis analysis;
  const char* bad_argument = nullptr;
  std::size_t bad_entry = 0;
  {
    py::gil_scoped_release unlocked;
    analysis.atoms.resize(n);
    // Entry k of a text column into `out` (left empty without the column);
    // notes the first entry that is not Latin-1.
    const auto take = [&](const std::optional<TextColumn>& column, const char* name, std::size_t k,
                          std::string& out) {
      if (column && !column->Get(k, out) && !bad_argument) {
        bad_argument = name;
        bad_entry = k;
      }
    };
    // A one-character identifier, blank when empty or not given; of a longer
    // one the first character, as the mmCIF reader takes it.
    std::string text;
    const auto identifier = [&](const std::optional<TextColumn>& column, const char* name,
                                std::size_t k) {
      text.clear();
      take(column, name, k, text);
      return text.empty() ? ' ' : text[0];
    };
    for (std::size_t k = 0; k < n; ++k) {
      ResUnit& atom = analysis.atoms[k];
      atom.coord.assign(xyz + 3 * k, xyz + 3 * k + 3);
      atom.resSeq = seq[k];
      atom.iCode = identifier(icodes, "icode", k);
      atom.chainID = identifier(chains, "chain", k);
      take(atom_names, "atom_name", k, atom.atomName);
      take(res_names, "res_name", k, atom.resName);
      if (models) NoteModel(analysis.models, k, models[k]);
    }
    if (!bad_argument) AnalyzeAtoms(analysis, WithThreads(threads));
  }
  if (bad_argument)
    throw py::value_error(std::string(bad_argument) + ": entry " + std::to_string(bad_entry) +
                          " holds a character outside Latin-1 (above U+00FF)");
  return py::make_tuple(BondTable(analysis, TableThreads(threads))) +
         Outcome(analysis, "the given atoms");
}

}  // namespace

void BindBonds(py::module_& m) {
  m.def("hbonds", &BondsFromPath, py::arg("path"), py::arg("threads"),
        "hbonds(path: bytes, threads: int) -> (bonds, kind, message, errno). The bonds of the "
        "file at path; quelltor.hbonds is the public form.");
  m.def("hbonds_from_atoms", &BondsFromAtoms, py::arg("coord"), py::arg("res_seq"),
        py::arg("icode"), py::arg("chain"), py::arg("atom_name"), py::arg("res_name"),
        py::arg("model"), py::arg("threads"),
        "hbonds_from_atoms(coord, res_seq, icode, chain, atom_name, res_name, model, threads) "
        "-> (bonds, kind, message, errno). quelltor.hbonds_from_atoms is the public form.");
}

}  // namespace quelltor::python
