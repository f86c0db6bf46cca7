#pragma once
// gzip decompression behind ByteSource: the members of a file in turn, with
// zlib or, where the build has it, ISA-L doing the inflating.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "input/gzip/compressed_input.hpp"

namespace quelltor {

enum class GzipBackend {
  zlib,  ///< zlib's inflate for everything
  isal,  ///< ISA-L's inflate, with zlib wherever the two could differ
};

/// Whether this build can inflate with `backend` (zlib always can).
bool HasGzipBackend(GzipBackend backend);
/// ISA-L when the build has it, else zlib.
GzipBackend DefaultGzipBackend();

/// Inflates one gzip member at a time from a CompressedInput.
class MemberInflater {
 public:
  enum class Status { more, member_end, failed };
  struct Step {
    std::size_t produced;
    Status status;
  };

  virtual ~MemberInflater() = default;
  /// Starts a member whose first byte is the input's next one. False when
  /// the inflater cannot start (no memory).
  virtual bool start() = 0;
  /// Inflates into `out`, reading more input as it needs it. Any bytes
  /// produced are good, also with Status::failed: a damaged or truncated
  /// member hands out what inflates cleanly before the damage.
  virtual Step inflate(CompressedInput& input, unsigned char* out, std::size_t capacity) = 0;
  /// Bytes of output that zlib decoded in place of the fast inflater (all
  /// of them for the zlib backend), those it decoded again included.
  virtual std::uint64_t zlib_bytes() const = 0;
};

std::unique_ptr<MemberInflater> MakeZlibInflater();
/// Null when the build has no ISA-L.
std::unique_ptr<MemberInflater> MakeIsalInflater();

/// The decompressed bytes of a gzip file whose first two bytes, the magic
/// number, are the input's next ones: every member in order, then only zero
/// bytes (archives pad with them). Anything else after a member, or damage,
/// makes it fail after the bytes that inflated cleanly.
class GzipDecoder {
 public:
  GzipDecoder(CompressedInput& input, GzipBackend backend);

  /// Copies up to `capacity` decompressed bytes into `buffer`; 0 at the end
  /// of the file, and from the first failure on.
  std::size_t read(char* buffer, std::size_t capacity);
  bool failed() const { return failed_; }
  /// True once read() has handed out the last byte of a clean file.
  bool done() const { return done_; }
  /// See MemberInflater::zlib_bytes: how much of the work fell to zlib.
  std::uint64_t zlib_bytes() const { return member_ ? member_->zlib_bytes() : 0; }

 private:
  bool start_next_member();

  CompressedInput& input_;
  std::unique_ptr<MemberInflater> member_;
  bool failed_ = false;
  bool done_ = false;
};

}  // namespace quelltor
