/*
 * Finds residue starts by comparing neighbouring records.
 */
#include "structure/residue_grouping.hpp"

#include <utility>

namespace quelltor {

void ResidueGrouper::note(const ResUnit& appended) {
  // With one iCode throughout, resSeq 5, 5, 6 gives starts 0 and 2.
  if (count_ == 0 || appended.resSeq != last_res_seq_ || appended.iCode != last_i_code_) {
    starts_.push_back(count_);
  }
  last_res_seq_ = appended.resSeq;
  last_i_code_ = appended.iCode;
  ++count_;
}

void ResidueGrouper::finish() {
  if (count_ == 0) starts_.push_back(0);
}

}  // namespace quelltor
