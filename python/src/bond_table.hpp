#pragma once
// The annotated bonds of one analysis as a numpy structured array, and how
// its run ended, in the forms the Python package passes on.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <quelltor/analysis.hpp>

namespace quelltor::python {

namespace py = pybind11;

/// Widths of the residue and atom name fields, in characters.
struct NameWidths {
  std::size_t res;
  std::size_t atom;
};

/// The threads a call shares its work among: as many as the search uses for
/// the Python argument `threads` (0 for one per processor), at most
/// kMostSearchThreads.
unsigned WorkThreads(unsigned threads);

/// The longest name of each kind among `atoms`, at least 1 (numpy's least
/// width): the fields are as wide whichever atoms the rows use. Without the
/// GIL, on up to `threads` threads.
NameWidths LongestNames(const AtomList& atoms, unsigned threads);

/// One row per bond of `analysis`, in its order, with the fields of the
/// annotated record (donor, donor_model, donor_chain, ... energy): indices,
/// sequence numbers and models int32, identifiers fixed-width unicode as wide
/// as the longest name among the atoms, the four numbers float64. Call with
/// the GIL held; the rows are filled without it, on up to `threads` threads
/// (at least 1, as WorkThreads gives).
py::array BondTable(const Analysis& analysis, unsigned threads);

/// A bond table of `count` rows whose row k holds bond_at(k), the fields of
/// BondTable with names `widths` wide; with `frame_at`, a first field
/// "frame" (int64) of frame_at(k). Call with the GIL held; both functions
/// are called without it, from up to `threads` threads at once.
py::array BondRows(std::size_t count, NameWidths widths, unsigned threads,
                   const std::function<AnnotatedBond(std::size_t)>& bond_at,
                   const std::function<std::int64_t(std::size_t)>* frame_at);

/// How the analysis ended, as (kind, message, errno): kind None when it is
/// ok(), else "open", "read" or "angle"; the tool's message for `path`
/// (decoded as the file system decodes names); errno of a failed open, else 0.
py::tuple Outcome(const Analysis& analysis, const std::string& path);

/// Frees the lists of `analysis` with the GIL released: a million records
/// take tens of milliseconds to free, which other Python threads need not
/// wait for. Leaves `analysis` empty.
void DiscardWithoutGil(Analysis& analysis);

}  // namespace quelltor::python
