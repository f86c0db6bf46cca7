#pragma once
// The raw bytes of one input file as an inflater takes them: a buffer read
// from the descriptor in large blocks.

#include <cstddef>
#include <vector>

namespace quelltor {

/// Whether the two bytes at `bytes` are the gzip magic number, 0x1f 0x8b,
/// with which every gzip member starts.
inline bool IsGzipMagic(const unsigned char* bytes) { return bytes[0] == 0x1f && bytes[1] == 0x8b; }

/// Bytes read from a file descriptor and not yet consumed. Refilling moves
/// them to the front of the buffer and reads behind them; an inflater that
/// may have to go over some bytes again leaves them unconsumed, and the
/// buffer then grows, up to its limit.
class CompressedInput {
 public:
  static constexpr std::size_t kBlock = std::size_t{1} << 17;
  /// Readable bytes behind the buffer's end, so that an inflater's wide loads
  /// near the end of the data stay inside the allocation.
  static constexpr std::size_t kPadding = 64;

  explicit CompressedInput(int fd);
  CompressedInput(const CompressedInput&) = delete;
  CompressedInput& operator=(const CompressedInput&) = delete;

  std::size_t pending() const { return end_ - begin_; }
  const unsigned char* data() const { return buffer_.data() + begin_; }
  /// zlib's stream takes its input through a non-const pointer.
  unsigned char* data() { return buffer_.data() + begin_; }
  void consume(std::size_t count) { begin_ += count; }

  /// Reads more bytes behind the pending ones. False when none came: at the
  /// end of the file, on a read error (failed() is then true), or when the
  /// pending bytes fill the buffer at its limit (full()).
  bool fill();
  bool failed() const { return failed_; }
  /// Fills until `count` bytes are pending (at most the buffer's limit) or
  /// no more come; whether they are.
  bool fill_to(std::size_t count);
  /// Fills until two bytes are pending or no more come; whether they are
  /// the gzip magic number (see failed() for why none came).
  bool next_is_gzip();
  bool full() const { return pending() >= limit_; }

  /// How far the buffer may grow to keep unconsumed bytes (at least kBlock).
  void set_limit(std::size_t limit);

  /// From now on each read first waits in poll(2) until the descriptor or
  /// `stop_fd` has something; once `stop_fd` has, fill() fails as on a read
  /// error. For a descriptor whose read may wait for ever (a pipe), so that
  /// a thread waiting on it can be stopped.
  void stop_on(int stop_fd) { stop_fd_ = stop_fd; }

 private:
  bool await_input() const;

  int fd_;
  int stop_fd_ = -1;
  std::vector<unsigned char> buffer_;  // size() - kPadding bytes of room
  std::size_t begin_ = 0;              // buffer_[begin_, end_) is pending
  std::size_t end_ = 0;
  std::size_t limit_ = kBlock;
  bool failed_ = false;
};

}  // namespace quelltor
