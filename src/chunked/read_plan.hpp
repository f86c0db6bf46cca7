#pragma once
// How one input is to be read: the plan that the entry point makes once,
// from what is known of the input, its format and the options, and that the
// format readers follow.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "input/byte_source.hpp"

namespace quelltor {

/// The three ways of reading an input.
enum class ReadMode {
  one_thread,     ///< in order, on the calling thread
  offsets,        ///< a plain regular file, its chunks read at offsets by any thread
  stream_chunks,  ///< gzip or a stream, cut into chunks as it comes, in order
};

/// How big the chunks of a read on worker threads are, and when they are
/// worth it at all.
struct ChunkSizing {
  /// For `left` bytes still to read, each thread gets two chunks, but no
  /// chunk is smaller than `least` or larger than `most`; where the bytes
  /// left are not known, a chunk is `unknown` bytes.
  std::uint64_t most = 1;
  std::uint64_t least = 1;
  std::uint64_t unknown = 1;
  /// Chunks pay only where the bytes left fill this many of them, and come
  /// to at least `least_left` bytes: below, starting the workers and
  /// handing the bytes over cost more than parsing on them saves.
  std::uint64_t least_chunks = 1;
  std::uint64_t least_left = 0;
};

/// The bytes left where they are not known (a stream of unknown length).
inline constexpr std::uint64_t kUnknownLeft = std::numeric_limits<std::uint64_t>::max();

struct ReadPlan {
  ReadMode mode = ReadMode::one_thread;
  /// Threads of the chunked read at most, the calling one among them; 1 in
  /// the mode one_thread.
  unsigned threads = 1;
  /// The bytes of the input where known, else 0: the file's size (offsets),
  /// or the text the input is taken to hold (a stream).
  std::uint64_t size = 0;
  ChunkSizing chunks;
  /// The inflating of gzip input ahead of the parsing, on a thread of its own.
  ReadAhead read_ahead;
  /// Records to reserve room for before reading: as many as the text is
  /// taken to hold.
  std::uint64_t room = 0;

  /// The bytes of a chunk, for `left` bytes still to read (kUnknownLeft).
  std::uint64_t chunk_for(std::uint64_t left) const {
    if (left == kUnknownLeft) return chunks.unknown;
    return std::clamp<std::uint64_t>(left / (2 * std::uint64_t{threads}), chunks.least,
                                     chunks.most);
  }
  /// Whether `left` bytes still to read (kUnknownLeft) are worth chunks.
  bool worth_chunks(std::uint64_t left) const {
    if (threads < 2) return false;
    if (left == kUnknownLeft) return true;
    return left >= chunks.least_left && left / chunks.least_chunks >= chunk_for(left);
  }
  /// The threads that `left` bytes (kUnknownLeft) in chunks of `chunk` keep busy.
  unsigned threads_for(std::uint64_t left, std::uint64_t chunk) const {
    if (left == kUnknownLeft) return threads;
    return static_cast<unsigned>(std::min<std::uint64_t>(threads, left / chunk + 1));
  }
};

}  // namespace quelltor
