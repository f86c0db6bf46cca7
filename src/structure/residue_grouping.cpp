#include "structure/residue_grouping.hpp"

#include <utility>

namespace quelltor {

void ResidueGrouper::add(ResUnit&& record) {
  if (count_ == 0 || record.resSeq != last_res_seq_ ||
      record.iCode != last_i_code_) {
    starts_.push_back(count_);
  }
  last_res_seq_ = record.resSeq;
  last_i_code_ = record.iCode;
  atoms_.push_back(std::move(record));
  ++count_;
}

void ResidueGrouper::finish() {
  if (count_ == 0) starts_.push_back(0);
}

}  // namespace quelltor
