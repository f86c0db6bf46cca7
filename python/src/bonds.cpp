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

py::object BondsFromPath(const std::string& path, unsigned threads) {
  Analysis analysis;
  {
    py::gil_scoped_release unlocked;
    analysis = AnalyzeFile(path.c_str(), WithThreads(threads));
  }
  py::object result =
      py::make_tuple(BondTable(analysis, WorkThreads(threads))) + Outcome(analysis, path);
  DiscardWithoutGil(analysis);
  return result;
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

// A text argument: a numpy 'U' or 'S' array, read from its buffer without
// the GIL, or a tuple of str and bytes objects, read with it.
struct TextArgument {
  const char* name;
  std::optional<TextColumn> buffer;
  py::tuple objects;  // empty when not given as objects
};

TextArgument TextArgumentOf(const py::object& value, const char* name, std::size_t n) {
  TextArgument argument{name, std::nullopt, py::tuple()};
  if (value.is_none() || n == 0) return argument;
  if (py::isinstance<py::tuple>(value)) {
    argument.objects = py::reinterpret_borrow<py::tuple>(value);
    if (argument.objects.size() != n)
      throw py::value_error(std::string(name) + ": expected one entry per atom");
    return argument;
  }
  const auto expected = [name] {
    return py::type_error(std::string(name) +
                          ": expected a tuple or a C-contiguous 1-D array of str or bytes");
  };
  if (!py::isinstance<py::array>(value)) throw expected();
  const auto a = py::reinterpret_borrow<py::array>(value);
  const char kind = a.dtype().kind();
  if ((kind != 'U' && kind != 'S') || a.ndim() != 1 || !IsContiguous(a) ||
      !a.dtype().attr("isnative").cast<bool>())
    throw expected();
  if (static_cast<std::size_t>(a.shape(0)) != n)
    throw py::value_error(std::string(name) + ": expected one entry per atom");
  argument.buffer = TextColumn(static_cast<const char*>(a.data()),
                               static_cast<std::size_t>(a.itemsize()), kind == 'U');
  return argument;
}

// The first entry of the atom arrays that could not be taken.
struct BadEntry {
  const char* argument = nullptr;
  std::size_t entry = 0;
  bool wrong_type = false;  // not str or bytes, else a character beyond Latin-1

  void note(const char* name, std::size_t k, bool type) {
    if (!argument) *this = BadEntry{name, k, type};
  }
  [[noreturn]] void raise() const {
    const std::string where = std::string(argument) + ": entry " + std::to_string(entry);
    if (wrong_type) throw py::type_error(where + " is neither str nor bytes");
    throw py::value_error(where + " holds a character outside Latin-1 (above U+00FF)");
  }
};

// Entry `item` of a tuple as bytes, with the GIL held. False for an object
// that is not str or bytes, or a str beyond Latin-1 (`wrong_type` tells).
bool ObjectText(PyObject* item, std::string& out, bool& wrong_type) {
  const char* data = nullptr;
  Py_ssize_t length = 0;
  wrong_type = false;
  if (PyUnicode_Check(item)) {
    // One byte per character exactly when every character is Latin-1.
    if (PyUnicode_READY(item) != 0 || PyUnicode_KIND(item) != PyUnicode_1BYTE_KIND) return false;
    data = reinterpret_cast<const char*>(PyUnicode_1BYTE_DATA(item));
    length = PyUnicode_GET_LENGTH(item);
  } else if (PyBytes_Check(item)) {
    data = PyBytes_AS_STRING(item);
    length = PyBytes_GET_SIZE(item);
  } else {
    wrong_type = true;
    return false;
  }
  // Without trailing zeros, as numpy keeps its strings.
  while (length > 0 && data[length - 1] == '\0') --length;
  out.assign(data, static_cast<std::size_t>(length));
  return true;
}

// Sets a text field of `atom` (left blank or empty where not given, as a
// fresh record is): one character of an identifier (blank when
// empty; of a longer one the first, as the mmCIF reader takes it), or a name.
void SetText(ResUnit& atom, int field, const std::string& text) {
  switch (field) {
    case 0:
      atom.iCode = text.empty() ? ' ' : text[0];
      break;
    case 1:
      atom.chainID = text.empty() ? ' ' : text[0];
      break;
    case 2:
      atom.atomName = text;
      break;
    default:
      atom.resName = text;
  }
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
  // In the order of SetText's fields.
  const TextArgument texts[] = {
      TextArgumentOf(icode, "icode", n), TextArgumentOf(chain, "chain", n),
      TextArgumentOf(atom_name, "atom_name", n), TextArgumentOf(res_name, "res_name", n)};

  Analysis analysis;
  BadEntry bad;
  std::string text;
  {
    py::gil_scoped_release unlocked;
    analysis.atoms.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      ResUnit& atom = analysis.atoms[k];
      atom.coord.assign(xyz + 3 * k, xyz + 3 * k + 3);
      atom.resSeq = seq[k];
      if (models) NoteModel(analysis.models, k, models[k]);
    }
    for (int field = 0; field < 4; ++field) {
      if (!texts[field].buffer) continue;
      for (std::size_t k = 0; k < n; ++k) {
        if (!texts[field].buffer->Get(k, text)) bad.note(texts[field].name, k, false);
        SetText(analysis.atoms[k], field, text);
      }
    }
  }
  for (int field = 0; field < 4; ++field) {
    const py::tuple& objects = texts[field].objects;
    for (std::size_t k = 0; k < objects.size(); ++k) {
      bool wrong_type = false;
      if (!ObjectText(PyTuple_GET_ITEM(objects.ptr(), static_cast<Py_ssize_t>(k)), text,
                      wrong_type))
        bad.note(texts[field].name, k, wrong_type);
      SetText(analysis.atoms[k], field, text);
    }
  }
  if (bad.argument) bad.raise();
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
