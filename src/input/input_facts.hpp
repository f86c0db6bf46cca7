#pragma once
// What is known of an input once it is open.

#include <cstdint>

namespace quelltor {

/// Recorded once, when the input is opened: the ground of every choice of
/// how to read it.
struct InputFacts {
  /// A regular file; else a stream (a pipe, a terminal, standard input),
  /// which can be read only once, in order.
  bool regular_file = false;
  /// A regular file that starts with the gzip magic bytes. (A stream's
  /// bytes are looked at only as they come.)
  bool gzip = false;
  /// The bytes of a regular file, as fstat gave them; 0 for a stream.
  std::uint64_t size = 0;
  /// The text the input holds, as far as known: the size of a plain file,
  /// for a gzip file the size its last member's trailer gives where that is
  /// larger (believed up to 64 times the compressed size); 0 for a stream.
  /// An estimate for reserving memory and sharing out work, not a promise.
  std::uint64_t text_size = 0;

  /// A regular file whose bytes are its text, to be read at any offset.
  bool plain_file() const { return regular_file && !gzip; }
};

}  // namespace quelltor
