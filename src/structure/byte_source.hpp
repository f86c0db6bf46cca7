#pragma once
// Raw bytes of one input file, read in large blocks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

  /// The next `count` bytes without consuming them (fewer at the end of the
  /// input); read() hands them out again. Valid until the next call.
  std::string_view peek(std::size_t count);

  /// The size of the opened file in bytes when it is a regular file, else 0;
  /// a hint for reserving memory, not a promise.
  std::uint64_t size_hint() const { return size_hint_; }

  /// True once a read has failed after a successful open.
  bool failed() const { return failed_; }

 private:
  std::size_t read_raw(char* buffer, std::size_t capacity);

  int fd_ = -1;
  bool failed_ = false;
  std::uint64_t size_hint_ = 0;
  std::string lookahead_;       // bytes peeked at and not yet read
  std::size_t lookahead_pos_ = 0;
};

}  // namespace quelltor
