#pragma once
// Where the chunks of a read on worker threads take their bytes from: a
// file read at offsets, or a stream read once, in order.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "input/byte_source.hpp"
#include "input/read_at.hpp"

namespace quelltor {

/// The end of the input, where it is not known.
inline constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();

/// The bytes of the input that one chunk's lines need.
class ChunkBytes {
 public:
  enum class Stop { end_of_input, enough, failed };

  const char* data() const { return storage_.data(); }
  std::size_t size() const { return size_; }

  std::uint64_t base = 0;  ///< offset of data()[0]
  Stop stop = Stop::enough;

  /// Empties the bytes, keeping the storage.
  void clear() { size_ = 0; }
  /// Room for `count` more bytes behind the first size(), which stay.
  char* room(std::size_t count);
  /// Appends `count` bytes written into room().
  void grow(std::size_t count) { size_ += count; }
  void append(const char* bytes, std::size_t count);

 private:
  std::vector<char> storage_;  // only grows, so that reuse writes no zeros
  std::size_t size_ = 0;
};

/// Where the first line of a chunk that ends at `end` starts among its
/// `bytes`, which begin with the byte before the chunk's first: past the
/// first line feed before `end - 1` (one there or later starts a line of the
/// next chunk). Nothing where no line starts in the chunk.
std::optional<std::size_t> FirstLineStart(const ChunkBytes& bytes, std::uint64_t end);

/// Whether a failed read stopped `bytes` short of `end`.
inline bool FailedBefore(const ChunkBytes& bytes, std::uint64_t end) {
  return bytes.stop == ChunkBytes::Stop::failed && bytes.base + bytes.size() < end;
}

/// Where the chunks lie: the lines of chunk k start in [begin_k, end_k),
/// from begin_0 = `start` on, begin_k = end_{k-1}. The first chunks end at
/// `cuts` (ascending), the later ones `step` bytes after they begin; with a
/// step of 0 the chunk after the cuts is the last, to the end of the input.
struct ChunkPlan {
  std::uint64_t start = 0;
  std::vector<std::uint64_t> cuts;
  std::uint64_t step = 0;

  std::uint64_t end_of(std::size_t k, std::uint64_t begin) const {
    if (k < cuts.size()) return cuts[k];
    return step == 0 ? kNoEnd : begin + step;
  }
  /// Whether the plan has a chunk k at all.
  bool has(std::size_t k) const { return step != 0 || k <= cuts.size(); }
};

/// The bytes of the chunks for ChunkedRead.
class ChunkSource {
 public:
  virtual ~ChunkSource() = default;

  /// Whether the chunks must be loaded one after the other, in order (a
  /// stream); else any thread loads any chunk at any time.
  virtual bool in_order() const = 0;

  /// The input from `base` up to `limit` (to its end for kNoEnd), fewer
  /// bytes where it ends or a read fails, as chunk `k`: in `own`, or in
  /// bytes the source keeps until release(k).
  virtual const ChunkBytes& load(std::size_t k, std::uint64_t base, std::uint64_t limit,
                                 ChunkBytes& own) = 0;

  /// Chunk `k` is done with its bytes.
  virtual void release(std::size_t k) { static_cast<void>(k); }

  /// Nothing before `offset` will be asked back (StreamChunks::rest).
  virtual void settled(std::uint64_t offset) { static_cast<void>(offset); }
};

/// Reads `read` from `base` up to `limit` into `out`, and how it stopped.
void LoadBytes(const ReadAt& read, std::uint64_t base, std::uint64_t limit, ChunkBytes& out);

/// A file read at offsets, by any thread.
class OffsetChunks : public ChunkSource {
 public:
  explicit OffsetChunks(const ReadAt& read) : read_(read) {}
  bool in_order() const override { return false; }
  const ChunkBytes& load(std::size_t k, std::uint64_t base, std::uint64_t limit,
                         ChunkBytes& own) override;

 private:
  const ReadAt& read_;
};

/// A stream read once, in order: the rest of `source`, whose next byte is
/// at offset `start`. The chunks' bases must
/// ascend, and each lie within the bytes of the chunk before it. Each
/// chunk's bytes stay here until it is done with them, and the latest
/// chunk's until the next one has copied the bytes the two share; where
/// `keep_rest` says so, also those from the last settled offset on, which
/// the reader in order needs back when the chunks stop early. A read
/// failure or the end of the stream stops every chunk from there on, as it
/// would stop a read at offsets.
class StreamChunks : public ChunkSource {
 public:
  StreamChunks(ByteSource& source, std::uint64_t start, bool keep_rest);

  bool in_order() const override { return true; }
  const ChunkBytes& load(std::size_t k, std::uint64_t base, std::uint64_t limit,
                         ChunkBytes& own) override;
  void release(std::size_t k) override;
  void settled(std::uint64_t offset) override;

  /// Once the chunks are read: the bytes of the stream from `from` on (at
  /// least the last settled offset) that have been taken from `source`, for
  /// `source` to hand out again.
  std::string rest(std::uint64_t from) const;

 private:
  struct Block {
    ChunkBytes bytes;
    bool released = false;
  };

  // Under mutex_: frees the blocks at the front that nothing needs.
  void free_front();

  ByteSource& source_;
  const bool keep_rest_;
  std::uint64_t position_;                               // of the next byte to take from the stream
  ChunkBytes::Stop stopped_ = ChunkBytes::Stop::enough;  // how the stream ended, once it has

  mutable std::mutex mutex_;  // the blocks, for release() from any thread
  std::deque<Block> blocks_;  // chunks first_block_ on
  std::size_t first_block_ = 0;
  std::vector<ChunkBytes> spare_;  // storage of freed blocks, for the next ones
  std::uint64_t settled_ = 0;
};

}  // namespace quelltor
