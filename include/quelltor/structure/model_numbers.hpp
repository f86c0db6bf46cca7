#pragma once
// The model number of every atom, kept beside the atom list.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quelltor {

/// From atom `first_atom` on (up to the next run's first atom), the atoms
/// belong to model `model`.
struct ModelRun {
  std::int32_t first_atom;
  std::int32_t model;
  friend bool operator==(const ModelRun& a, const ModelRun& b) {
    return a.first_atom == b.first_atom && a.model == b.model;
  }
};

/// Model numbers as runs, in atom order with ascending, distinct first atoms:
/// a file of M models costs M entries, not one per atom. Atoms before the
/// first run, and every atom of an empty list, are in model 1.
using ModelRuns = std::vector<ModelRun>;

/// The model number of atom `atom`.
std::int32_t ModelOf(const ModelRuns& runs, std::size_t atom);

/// Notes that atom `atom`, appended after every atom noted before, belongs
/// to `model`; adds a run only where the number changes.
void NoteModel(ModelRuns& runs, std::size_t atom, std::int32_t model);

/// One model number per atom, for `atom_count` atoms.
std::vector<std::int32_t> ExpandModels(const ModelRuns& runs, std::size_t atom_count);

}  // namespace quelltor
