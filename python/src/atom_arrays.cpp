#include "atom_arrays.hpp"

#include <Python.h>

namespace quelltor::python {

bool IsContiguous(const py::array& a) {
  return (a.flags() & py::array::c_style) == py::array::c_style;
}

namespace {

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

// The text fields in the order SetText takes them.
enum Field { kIcode, kChain, kAtomName, kResName, kAltLoc, kFields };

// Sets text field `field` of atom `k` (left blank or empty where not given,
// as a fresh record is): one character of an identifier (blank when empty;
// of a longer one the first, as the mmCIF reader takes it), or a name. An
// alternate location other than a blank is marked in `alt_locs`, which the
// atoms reach in ascending order.
void SetText(AtomList& atoms, AltLocs& alt_locs, std::size_t k, int field,
             const std::string& text) {
  ResUnit& atom = atoms[k];
  switch (field) {
    case kIcode:
      atom.iCode = text.empty() ? ' ' : text[0];
      break;
    case kChain:
      atom.chainID = text.empty() ? ' ' : text[0];
      break;
    case kAtomName:
      atom.atomName = text;
      break;
    case kResName:
      atom.resName = text;
      break;
    default:
      if (!text.empty() && text[0] != ' ')
        alt_locs.push_back(AltLocMark{static_cast<std::int32_t>(k), text[0]});
  }
}

}  // namespace

void AtomsFromArrays(const float* xyz, std::size_t n, const AtomArrays& arrays, AtomList& atoms,
                     ModelRuns& models_out, AltLocs& alt_locs) {
  const std::int32_t* seq = NumberColumn<std::int32_t>(arrays.res_seq, "res_seq", n);
  const std::int32_t* models =
      arrays.model.is_none()
          ? nullptr
          : NumberColumn<std::int32_t>(py::reinterpret_borrow<py::array>(arrays.model), "model", n);
  // In the order of SetText's fields.
  const TextArgument texts[kFields] = {
      TextArgumentOf(arrays.icode, "icode", n), TextArgumentOf(arrays.chain, "chain", n),
      TextArgumentOf(arrays.atom_name, "atom_name", n),
      TextArgumentOf(arrays.res_name, "res_name", n),
      TextArgumentOf(arrays.alt_loc, "alt_loc", n)};

  BadEntry bad;
  std::string text;
  {
    py::gil_scoped_release unlocked;
    atoms.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      ResUnit& atom = atoms[k];
      if (xyz) atom.coord.assign(xyz + 3 * k, xyz + 3 * k + 3);
      atom.resSeq = seq[k];
      if (models) NoteModel(models_out, k, models[k]);
    }
    for (int field = 0; field < kFields; ++field) {
      if (!texts[field].buffer) continue;
      for (std::size_t k = 0; k < n; ++k) {
        if (!texts[field].buffer->Get(k, text)) bad.note(texts[field].name, k, false);
        SetText(atoms, alt_locs, k, field, text);
      }
    }
  }
  for (int field = 0; field < kFields; ++field) {
    const py::tuple& objects = texts[field].objects;
    for (std::size_t k = 0; k < objects.size(); ++k) {
      bool wrong_type = false;
      if (!ObjectText(PyTuple_GET_ITEM(objects.ptr(), static_cast<Py_ssize_t>(k)), text,
                      wrong_type))
        bad.note(texts[field].name, k, wrong_type);
      SetText(atoms, alt_locs, k, field, text);
    }
  }
  if (bad.argument) bad.raise();
}

}  // namespace quelltor::python
