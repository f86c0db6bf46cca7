#pragma once
// Groups a stream of atom records into residues.

#include <cstdint>
#include <utility>

#include <quelltor/structure/res_unit.hpp>

namespace quelltor {

/// Appends records to the atom list and records where each residue begins.
/// A record starts a new residue when its resSeq or its iCode differs from
/// the record before it; chain and residue name take no part, and the first
/// record never starts a break. Start entries count only the records that
/// this grouper appended.
class ResidueGrouper {
 public:
  ResidueGrouper(AtomList& atoms, ResidueStarts& starts)
      : atoms_(atoms), starts_(starts) {}

  /// Appends a record, or anything that converts to one: a conversion lets
  /// the list build the record in place.
  template <class Record>
  void add(Record&& record) {
    atoms_.emplace_back(std::forward<Record>(record));
    note(atoms_.back());
  }

  /// Ends the input. A structure without records still gets the single
  /// start entry 0: one residue without atoms.
  void finish();

 private:
  void note(const ResUnit& appended);

  AtomList& atoms_;
  ResidueStarts& starts_;
  std::int32_t count_ = 0;
  std::int32_t last_res_seq_ = 0;
  char last_i_code_ = ' ';
};

}  // namespace quelltor
