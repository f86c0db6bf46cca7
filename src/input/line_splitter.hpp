#pragma once
// Splits a byte stream into lines, keeping only the head of each line.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "input/byte_source.hpp"

namespace quelltor {

/// Lines end at a line feed only; a carriage return stays in its line. The
/// last line needs no line feed. Only the first `keep` bytes of a line are
/// handed on, so memory stays bounded whatever the line lengths: a line is at
/// least `keep` bytes long exactly when its head has `keep` bytes.
class LineSplitter {
 public:
  static constexpr std::size_t kDefaultBlock = std::size_t{1} << 18;
  static constexpr std::size_t kBlockAlignment = 64;

  LineSplitter(ByteSource& source, std::size_t keep, std::size_t block = kDefaultBlock);

  /// Sets `head` to the first min(length, keep) bytes of the next line. The
  /// view stays valid until the next call. False when no bytes are left.
  bool next(std::string_view& head);

  /// True when the input ended because a read failed.
  bool failed() const { return source_.failed(); }

 private:
  bool refill();

  char* block() { return block_storage_.data() + block_offset_; }

  ByteSource& source_;
  std::size_t keep_;
  std::size_t block_size_;
  // The block starts on a cache line: the kernel copies into it much faster
  // than into the 16-byte offset that a large allocation gets.
  std::vector<char> block_storage_;
  std::size_t block_offset_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool exhausted_ = false;
  std::string carry_;  // head of a line that crosses a block boundary
};

}  // namespace quelltor
