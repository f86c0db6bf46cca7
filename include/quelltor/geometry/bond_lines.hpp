#pragma once
// Writing bond lines to an output stream through a buffer of their own.

#include <cstddef>
#include <ostream>

#include <quelltor/geometry/search.hpp>

namespace quelltor {

/// The most bytes FormatBondLine writes: four 11-character numbers and the text.
inline constexpr std::size_t kLongestBondLine = 128;

/// Writes the bond line of WriteBondLine, its end of line included, to `at`,
/// which has room for kLongestBondLine bytes; returns the end of what it wrote.
char* FormatBondLine(char* at, const HydrogenBond& bond);

/// Formats bond lines into a buffer and hands them to `out` in large
/// blocks: a flush per line costs a system call per line, more than the
/// search itself on a large structure. When `flush_each_line` is true
/// (standard output is a terminal), every line is flushed as it is written,
/// so a reader sees it at once. The bytes are those of WriteBondLine.
class BondLineWriter {
 public:
  BondLineWriter(std::ostream& out, bool flush_each_line);
  BondLineWriter(const BondLineWriter&) = delete;
  BondLineWriter& operator=(const BondLineWriter&) = delete;
  /// Flushes what is still buffered.
  ~BondLineWriter();

  /// Writes one bond line.
  void write(const HydrogenBond& bond);
  /// Hands everything buffered to the stream and flushes the stream.
  void flush();

 private:
  static constexpr std::size_t kCapacity = std::size_t{1} << 16;

  std::ostream& out_;
  bool flush_each_line_;
  bool plain_format_;  // the stream formats numbers as to_chars does
  std::size_t used_ = 0;
  alignas(64) char buffer_[kCapacity];  // on a cache line, for the kernel's copy
};

}  // namespace quelltor
