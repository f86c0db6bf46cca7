#pragma once
// Groups a stream of atom records into residues.

#include <cstdint>
#include <utility>

#include <quelltor/structure/alt_locs.hpp>
#include <quelltor/structure/model_numbers.hpp>
#include <quelltor/structure/res_unit.hpp>

namespace quelltor {

/// Appends records to the atom list and records where each residue begins.
/// A record starts a new residue when its resSeq or its iCode differs from
/// the record before it; chain and residue name take no part, and the first
/// record never starts a break. Start entries count only the records that
/// this grouper appended, and so do the model runs and the alternate
/// locations when they are kept.
class ResidueGrouper {
 public:
  ResidueGrouper(AtomList& atoms, ResidueStarts& starts, ModelRuns* models = nullptr,
                 AltLocs* alt_locs = nullptr)
      : atoms_(atoms),
        starts_(starts),
        models_(models),
        alt_locs_(alt_locs),
        starts_before_(starts.size()),
        runs_before_(models ? models->size() : 0),
        alt_locs_before_(alt_locs ? alt_locs->size() : 0) {}

  /// Whether the caller wants model numbers: without, `model` is ignored.
  bool keeps_models() const { return models_ != nullptr; }
  /// Whether the caller wants alternate locations: without, `alt_loc` is
  /// ignored.
  bool keeps_alt_locs() const { return alt_locs_ != nullptr; }

  /// Appends a record, or anything that converts to one: a conversion lets
  /// the list build the record in place. `model` is the record's model
  /// number, `alt_loc` its alternate location (a blank for none).
  template <class Record>
  void add(Record&& record, std::int32_t model = 1, char alt_loc = ' ') {
    atoms_.emplace_back(std::forward<Record>(record));
    if (models_) NoteModel(*models_, static_cast<std::size_t>(count_), model);
    if (alt_locs_ && alt_loc != ' ') alt_locs_->push_back({count_, alt_loc});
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
  AltLocs* alt_locs_;
  std::size_t starts_before_;  // entries that were there before this grouper
  std::size_t runs_before_;
  std::size_t alt_locs_before_;
  std::int32_t count_ = 0;
  std::int32_t last_res_seq_ = 0;
  char last_i_code_ = ' ';
};

}  // namespace quelltor
