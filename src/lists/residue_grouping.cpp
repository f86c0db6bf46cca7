/*
 * Finds residue breaks by comparing each record's resSeq and iCode with the previous pair, which
 * truncate and adopt reload from the end of the atom list so that the next note compares
 * correctly.
 */
#include "lists/residue_grouping.hpp"

#include <utility>

namespace quelltor {

void ResidueGrouper::note(const ResUnit& appended) {
  if (count_ == 0 || appended.resSeq != last_res_seq_ || appended.iCode != last_i_code_) {
    starts_.push_back(count_);
  }
  last_res_seq_ = appended.resSeq;
  last_i_code_ = appended.iCode;
  ++count_;
}

void ResidueGrouper::truncate(std::int32_t count) {
  if (count < 0 || count >= count_) return;
  // Entries equal to count go too: starts 0, 4, 7 become just 0 after truncate(4).
  atoms_.resize(atoms_.size() - static_cast<std::size_t>(count_ - count));
  while (starts_.size() > starts_before_ && starts_.back() >= count) starts_.pop_back();
  if (models_) {
    while (models_->size() > runs_before_ && models_->back().first_atom >= count)
      models_->pop_back();
  }
  if (alt_locs_) {
    while (alt_locs_->size() > alt_locs_before_ && alt_locs_->back().atom >= count)
      alt_locs_->pop_back();
  }
  count_ = count;
  // At zero the old pair may stay, as note tests count_ first.
  if (count > 0) {
    last_res_seq_ = atoms_.back().resSeq;
    last_i_code_ = atoms_.back().iCode;
  }
}

void ResidueGrouper::adopt(std::size_t count) {
  if (count == 0) return;
  count_ += static_cast<std::int32_t>(count);
  last_res_seq_ = atoms_.back().resSeq;
  last_i_code_ = atoms_.back().iCode;
}

void ResidueGrouper::finish() {
  if (count_ == 0) starts_.push_back(0);
}

}  // namespace quelltor
