/*
 * Formats hydrogen bonds as text lines and gathers them in a buffer, so that the stream gets many
 * lines in one write unless each is to be flushed. On a stream with changed formatting, bonds go
 * through WriteBondLine instead. The destructor hands over what is left, so the stream must
 * outlive the writer.
 */
#include <charconv>
#include <cstring>
#include <locale>

#include <quelltor/geometry/bond_lines.hpp>

namespace quelltor {
namespace {

// N counts the literal's terminating null, which is not copied.
template <std::size_t N>
char* put(char* at, const char (&text)[N]) {
  std::memcpy(at, text, N - 1);
  return at + N - 1;
}

char* put(char* at, std::int32_t number) {
  return std::to_chars(at, at + 11, number).ptr;  // "-2147483648" is the longest
}

}  // namespace

// Returns the end of the text, without a terminating null; the caller provides room for the
// longest line.
char* FormatBondLine(char* at, const HydrogenBond& bond) {
  at = put(at, "hydrogen bond between: N of ");
  at = put(at, bond.donor);
  at = put(at, " (seq ");
  at = put(at, bond.donor_seq);
  at = put(at, " ) and O of ");
  at = put(at, bond.acceptor);
  at = put(at, " (seq ");
  at = put(at, bond.acceptor_seq);
  return put(at, " )\n");
}

BondLineWriter::BondLineWriter(std::ostream& out, bool flush_each_line)
    : out_(out),
      flush_each_line_(flush_each_line),
      // The tool never changes the stream's format; a caller who did (a base,
      // a width, a locale with digit grouping) gets the stream's own form.
      plain_format_(out.flags() == (std::ios_base::dec | std::ios_base::skipws) &&
                    out.width() == 0 && out.getloc() == std::locale::classic()) {}

BondLineWriter::~BondLineWriter() { flush(); }

void BondLineWriter::write(const HydrogenBond& bond) {
  if (!plain_format_) {
    flush();
    WriteBondLine(out_, bond);
    if (flush_each_line_) out_.flush();
    return;
  }
  // FormatBondLine checks no bounds, so room for the longest line is made first.
  if (kCapacity - used_ < kLongestBondLine) flush();
  used_ = static_cast<std::size_t>(FormatBondLine(buffer_ + used_, bond) - buffer_);
  if (flush_each_line_) flush();
}

void BondLineWriter::flush() {
  if (used_ > 0) out_.write(buffer_, static_cast<std::streamsize>(used_));
  used_ = 0;
  out_.flush();
}

}  // namespace quelltor
