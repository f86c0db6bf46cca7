#pragma once
// The lines of one chunk of a read on worker threads, as a reader in order
// would see them: the steps that every chunked format shares.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "chunked/chunk_source.hpp"

namespace quelltor {

/// One line among a chunk's bytes, without its line feed.
struct ChunkLine {
  const char* begin = nullptr;
  const char* end = nullptr;
  /// False where the line runs to the end of the chunk's bytes, and their
  /// `stop` says why: the input's last line (end_of_input), a line longer
  /// than the chunk reads (enough), or one cut by a failed read (failed).
  bool line_feed = true;
};

/// Walks the lines that start at offsets in [begin, end) of a chunk's
/// bytes: a line starts at the chunk's beginning where it starts the read
/// (`at_start`), else only after a line feed, since the line a chunk begins
/// inside belongs to the chunk before. Where the bytes that a line or the
/// search for the first line needs stop at a failed read, the walk ends
/// there and failed() says so: the bytes before the failure are the last
/// line, as a read in order treats a failure.
class ChunkLineWalker {
 public:
  ChunkLineWalker(const ChunkBytes& bytes, std::uint64_t begin, std::uint64_t end, bool at_start)
      : data_(bytes.data()), size_(bytes.size()), base_(bytes.base), end_(end), stop_(bytes.stop) {
    if (begin >= end) {
      done_ = true;
    } else if (!at_start) {
      const std::optional<std::size_t> first = FirstLineStart(bytes, end);
      if (first) {
        pos_ = *first;
      } else {
        done_ = true;
        failed_ = FailedBefore(bytes, end);
      }
    }
  }

  /// The next line, or false when no more lines start in the chunk.
  bool next(ChunkLine& line) {
    if (done_) return false;
    if (base_ + pos_ >= end_) {  // the next line belongs to the next chunk
      done_ = true;
      return false;
    }
    if (pos_ == size_) {  // a line starts here, and its bytes are not read
      done_ = true;
      failed_ = stop_ == ChunkBytes::Stop::failed;
      return false;
    }
    const char* start = data_ + pos_;
    const void* found = std::memchr(start, '\n', size_ - pos_);
    line.begin = start;
    if (found) {
      line.end = static_cast<const char*>(found);
      line.line_feed = true;
      pos_ = static_cast<std::size_t>(line.end - data_) + 1;
      return true;
    }
    line.end = data_ + size_;
    line.line_feed = false;
    pos_ = size_;
    done_ = true;
    failed_ = stop_ == ChunkBytes::Stop::failed;
    return true;
  }

  /// Whether a failed read cut the chunk's lines short.
  bool failed() const { return failed_; }

  /// The offset in the input of the byte after the last line taken (its
  /// line feed included).
  std::uint64_t offset() const { return base_ + pos_; }

 private:
  const char* data_;
  std::size_t size_;
  std::uint64_t base_;
  std::uint64_t end_;
  ChunkBytes::Stop stop_;
  std::size_t pos_ = 0;
  bool done_ = false;
  bool failed_ = false;
};

}  // namespace quelltor
