#pragma once
// The column rules of one PDB ATOM line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <quelltor/structure/res_unit.hpp>

namespace quelltor {

/// Every field the reader takes lies in the first 54 columns.
inline constexpr std::size_t kAtomLineMinLength = 54;

/// `text` without its leading and trailing blanks (the space character only).
std::string trim(std::string text);
std::string_view trim_view(std::string_view text);

/// The field of `width` bytes at 0-based `offset` (cut short at the line's end).
inline std::string_view field(std::string_view line, std::size_t offset, std::size_t width) {
  return offset < line.size() ? line.substr(offset, width) : std::string_view();
}

/// `atoi` of the field's text: the conversion stops at the first byte that is
/// not part of a number, a NUL included.
std::int32_t field_atoi(std::string_view text);
/// `atof` of the field's text, rounded to single precision.
float field_atof(std::string_view text);

/// True for a line that the reader takes: at least 54 bytes, starting "ATOM".
inline bool IsAtomRecord(std::string_view line) {
  return line.size() >= kAtomLineMinLength && line.compare(0, 4, "ATOM") == 0;
}

/// Residue sequence number of an ATOM line, columns 23-26.
inline std::int32_t AtomResSeq(std::string_view line) { return field_atoi(field(line, 22, 4)); }

/// The record of an ATOM line (IsAtomRecord holds), all six fields taken
/// from their columns.
ResUnit AtomRecord(std::string_view line);

/// An ATOM line that converts to its record, so that a list can build the
/// record in place (emplace_back) instead of moving it there.
struct AtomLine {
  std::string_view line;
  operator ResUnit() const { return AtomRecord(line); }
};

/// Sets all six fields of `record` as AtomRecord gives them.
void FillRecord(std::string_view line, ResUnit& record);

}  // namespace quelltor
