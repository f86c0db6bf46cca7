#pragma once
// Groups a stream of atom records into residues.

#include <cstdint>
#include <utility>

#include <quelltor/structure/model_numbers.hpp>
#include <quelltor/structure/res_unit.hpp>

namespace quelltor {

/// Appends records to the atom list and records where each residue begins.
/// A record starts a new residue when its resSeq or its iCode differs from
/// the record before it; chain and residue name take no part, and the first
/// record never starts a break. Start entries count only the records that
/// this grouper appended, and so do the model runs when they are kept.
class ResidueGrouper {
 public:
  ResidueGrouper(AtomList& atoms, ResidueStarts& starts, ModelRuns* models = nullptr)
      : atoms_(atoms),
        starts_(starts),
        models_(models),
        starts_before_(starts.size()),
        runs_before_(models ? models->size() : 0) {}

  /// Whether the caller wants model numbers: without, `model` is ignored.
  bool keeps_models() const { return models_ != nullptr; }

  /// Appends a record, or anything that converts to one: a conversion lets
  /// the list build the record in place. `model` is the record's model number.
  template <class Record>
  void add(Record&& record, std::int32_t model = 1) {
    atoms_.emplace_back(std::forward<Record>(record));
    if (models_) NoteModel(*models_, static_cast<std::size_t>(count_), model);
    note(atoms_.back());
  }

  /// Takes on the last `count` records of the atom list, appended with their
  /// start entries and model runs by another hand, as if added here.
  void adopt(std::size_t count);

  /// The number of records appended so far.
  std::int32_t count() const { return count_; }

  /// Takes back every record appended after the first `count`, with their
  /// residue starts and model runs, as if they had never come.
  void truncate(std::int32_t count);

  /// Ends the input. A structure without records still gets the single
  /// start entry 0: one residue without atoms.
  void finish();

 private:
  void note(const ResUnit& appended);

  AtomList& atoms_;
  ResidueStarts& starts_;
  ModelRuns* models_;
  std::size_t starts_before_;  // entries that were there before this grouper
  std::size_t runs_before_;
  std::int32_t count_ = 0;
  std::int32_t last_res_seq_ = 0;
  char last_i_code_ = ' ';
};

}  // namespace quelltor
