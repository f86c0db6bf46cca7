#pragma once
// Standard output through a buffer of its own, with every write checked: a
// full disk must end the run with a message, not with silently cut results.

#include <cstddef>
#include <string>
#include <string_view>

namespace quelltor {

/// Bytes to a file descriptor in large blocks. The first failed write is kept
/// as a value (its errno); from then on nothing more is written. Nothing is
/// flushed implicitly: the owner calls flush() and looks at the result.
class OutputSink {
 public:
  static constexpr std::size_t kCapacity = std::size_t{1} << 16;

  /// With `flush_each_line` (the output is a terminal), end_line() flushes,
  /// so that a reader sees each line at once.
  explicit OutputSink(int fd, bool flush_each_line = false);
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  /// Space for `n` bytes, n at most kCapacity, at the end of the buffer;
  /// commit(end) keeps what was formatted there up to `end`.
  char* room(std::size_t n) {
    if (kCapacity - used_ < n) flush();
    return buffer_ + used_;
  }
  void commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_); }

  /// Appends `bytes`; false once a write has failed.
  bool write(std::string_view bytes);
  /// Marks the end of a line: a flush when lines are flushed one by one.
  bool end_line() { return flush_each_line_ ? flush() : ok(); }
  /// Writes out what is buffered; false once a write has failed.
  bool flush();

  bool ok() const { return error_ == 0; }
  /// The errno of the failed write, 0 while none failed.
  int error() const { return error_; }

 private:
  bool write_all(const char* bytes, std::size_t size);

  int fd_;
  bool flush_each_line_;
  int error_ = 0;
  std::size_t used_ = 0;
  alignas(64) char buffer_[kCapacity];  // on a cache line, for the kernel's copy
};

/// "Error in Writing standard output: " and the system's reason for `error`.
std::string WriteFailureMessage(int error);

/// Writes `bytes` to standard error whole, unchecked: there is nowhere left
/// to report a failure of standard error.
void WriteToStandardError(std::string_view bytes);

/// Writes `line` and an end of line to standard error in one write, unchecked.
void WriteErrorLine(std::string_view line);

}  // namespace quelltor
