/*
 * Cuts a source's bytes into lines by searching each block for line feeds. A line lying within one
 * block is handed out as a view into it; one that crosses into the next is gathered in carry_. The
 * next call may refill the block or clear carry_, which ends either view.
 */
#include "input/line_splitter.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quelltor {

LineSplitter::LineSplitter(ByteSource& source, std::size_t keep, std::size_t block)
    : source_(source),
      keep_(keep),
      block_size_(std::max<std::size_t>(block, 1)),
      block_storage_(block_size_ + kBlockAlignment) {
  const auto address = reinterpret_cast<std::uintptr_t>(block_storage_.data());
  // An address 16 past a multiple of 64 gives 48; the outer modulo turns 64 into 0 for one already
  // aligned.
  block_offset_ = (kBlockAlignment - address % kBlockAlignment) % kBlockAlignment;
  carry_.reserve(keep_);
}

bool LineSplitter::refill() {
  if (exhausted_) return false;
  pos_ = 0;
  end_ = source_.read(block(), block_size_);
  if (end_ == 0) exhausted_ = true;
  return end_ != 0;
}

bool LineSplitter::next(std::string_view& head) {
  bool carrying = false;  // some bytes of this line came from an earlier block
  carry_.clear();
  for (;;) {
    if (pos_ == end_ && !refill()) {
      // End of input: a last line without a line feed still counts.
      if (!carrying) return false;
      head = carry_;
      return true;
    }
    const char* start = block() + pos_;
    const std::size_t avail = end_ - pos_;
    const void* found = std::memchr(start, '\n', avail);
    const std::size_t len =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - start) : avail;
    if (found && !carrying) {
      head = std::string_view(start, std::min(len, keep_));
      pos_ += len + 1;
      return true;
    }
    // Cannot wrap, as each append is cut to the room left; at 0 the rest of the line is only
    // skipped.
    const std::size_t room = keep_ - carry_.size();
    carry_.append(start, std::min(len, room));
    carrying = true;
    if (found) {
      pos_ += len + 1;
      head = carry_;
      return true;
    }
    pos_ = end_;
  }
}

}  // namespace quelltor
