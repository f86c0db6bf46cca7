#pragma once
// Raw bytes of one input file, read in large blocks.

#include <cstddef>

namespace quelltor {

/// Owns one open file descriptor and hands out its bytes block by block.
/// Reports failures as values; never prints.
class ByteSource {
 public:
  ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  ~ByteSource();

  /// Opens `path` for reading. False when it does not exist, cannot be read,
  /// is empty, or names a directory (which opens but holds no bytes to read).
  bool open(const char* path);

  /// Copies up to `capacity` bytes into `buffer`. Returns the number copied;
  /// 0 means the input is exhausted, or a read failed (then failed() is true).
  std::size_t read(char* buffer, std::size_t capacity);

  /// True once a read has failed after a successful open.
  bool failed() const { return failed_; }

 private:
  int fd_ = -1;
  bool failed_ = false;
};

}  // namespace quelltor
