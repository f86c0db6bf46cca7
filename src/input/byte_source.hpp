#pragma once
// Raw bytes of one input, read in large blocks; gzip is decompressed here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "input/input_facts.hpp"
#include "input/read_at.hpp"

namespace quelltor {

/// Whether and when a ByteSource inflates gzip input ahead of its reader, on
/// a thread of its own; plain input is always read on the calling thread.
/// A thread costs some 100-300 microseconds to start and to stop, and hides
/// the inflating only as far as the reader has other work meanwhile, so it
/// pays only from some 100 KB of gzip on.
struct ReadAhead {
  bool enabled = false;
  /// A regular file of at least this many bytes gets the thread from the
  /// start.
  std::uint64_t file_bytes = std::uint64_t{128} << 10;
  /// Any other input (standard input, a smaller file that inflates to much
  /// text) gets it once this much text has been inflated on the calling
  /// thread and more is to come.
  std::uint64_t text_bytes = std::uint64_t{512} << 10;
  /// Bytes inflated ahead at most (for a file a quarter of its text, from a
  /// quarter of this), and at most between two hand-overs.
  std::size_t ring_bytes = std::size_t{1} << 20;
  std::size_t step_bytes = std::size_t{1} << 15;
};

/// Owns one open file descriptor and hands out its bytes block by block.
/// An input that starts with the gzip magic bytes 0x1f 0x8b is inflated on
/// the fly (every member of a multi-member file, in order), so readers only
/// ever see the decompressed text. Reports failures as values; never prints.
/// The bytes, and where and how a read fails, are the same whether or not
/// the input is inflated ahead (see ReadAhead).
class ByteSource {
 public:
  explicit ByteSource(const ReadAhead& read_ahead = {});
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  ~ByteSource();

  /// Opens `path` for reading; the path "-" stands for standard input. False
  /// when it does not exist, cannot be read, or names a directory (which
  /// opens but holds no bytes to read). An empty file opens fine. After a
  /// failure errno holds the reason, EISDIR for a directory.
  bool open(const char* path);

  /// Copies up to `capacity` bytes into `buffer`. Returns the number copied;
  /// 0 means the input is exhausted, or a read failed (then failed() is true).
  /// A damaged or truncated gzip input hands out what inflated cleanly before
  /// the damage, then fails.
  std::size_t read(char* buffer, std::size_t capacity);

  /// The next `count` bytes without consuming them (fewer at the end of the
  /// input); read() hands them out again. Valid until the next call.
  std::string_view peek(std::size_t count);

  /// What is known of the opened input, recorded when it was opened.
  const InputFacts& facts() const { return facts_; }

  /// The text size of the opened input as far as known (facts().text_size):
  /// a hint for reserving memory, not a promise.
  std::uint64_t size_hint() const { return facts_.text_size; }

  /// Reads of the opened input at any offset, through its own descriptor,
  /// for a plain regular file (facts().plain_file()); they leave the bytes
  /// that read() hands out as they are. Valid while the input stays open.
  ReadAt positional() const;

  /// From now on inflates gzip input ahead as `read_ahead` says: a gzip
  /// file of at least read_ahead.file_bytes at once, other gzip input once
  /// enough text has been inflated here.
  void set_read_ahead(const ReadAhead& read_ahead);

  /// True once a read has failed after a successful open: an I/O error, or
  /// gzip data that is damaged, truncated or followed by bytes that are
  /// neither another member nor zero padding.
  bool failed() const { return failed_; }

  /// True once a thread has been started to inflate this input ahead of
  /// the reader.
  bool reading_ahead() const;

  /// Whether the opened input is a regular file.
  bool regular_file() const { return facts_.regular_file; }
  /// Whether the input has turned out to be gzip (known once a byte has been
  /// read or peeked at, or a large gzip file opened).
  bool gzip() const { return mode_ == Mode::gzip; }

  /// Puts `bytes` back in front of the bytes still to come: the next reads
  /// hand them out first, then what would have come. For a reader that has
  /// taken more than it used.
  void unread(std::string_view bytes);

 private:
  struct Inflater;  // buffered input and inflater state, kept out of this header

  std::size_t read_decoded(char* buffer, std::size_t capacity);
  std::size_t read_fd(char* buffer, std::size_t capacity);
  std::size_t read_gzip(char* buffer, std::size_t capacity);
  void start_gzip();
  void start_read_ahead();
  void start_read_ahead_of_file();
  void close();

  enum class Mode { unknown, plain, gzip };

  ReadAhead read_ahead_;
  int fd_ = -1;
  bool failed_ = false;
  Mode mode_ = Mode::unknown;
  InputFacts facts_;
  std::string lookahead_;  // decoded bytes peeked at and not yet read
  std::size_t lookahead_pos_ = 0;
  std::unique_ptr<Inflater> inflater_;
};

}  // namespace quelltor
