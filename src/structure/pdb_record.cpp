#include "structure/pdb_record.hpp"

#include <cstdlib>
#include <cstring>

#include "structure/plain_number.hpp"

namespace quelltor {
namespace {

// The library conversions need a NUL-terminated copy; fields are at most 8
// bytes, and a longer text is cut as the fast paths cut it.
struct FieldText {
  char text[kMaxFieldText + 1];
  explicit FieldText(std::string_view view) {
    const std::size_t n = view.size() < kMaxFieldText ? view.size() : kMaxFieldText;
    std::memcpy(text, view.data(), n);
    text[n] = '\0';
  }
};

}  // namespace

std::string_view trim_view(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::string trim(std::string text) { return std::string(trim_view(text)); }

std::int32_t field_atoi(std::string_view text) {
  std::int32_t value;
  if (ParsePlainInteger(text, value)) return value;
  return std::atoi(FieldText(text).text);
}

float field_atof(std::string_view text) {
  double value;
  if (!ParsePlainDecimal(text, value)) value = std::atof(FieldText(text).text);
  return static_cast<float>(value);
}

void FillRecord(std::string_view line, ResUnit& record) {
  record.resName = trim_view(field(line, 17, 4));          // cols 18-21
  // Atom name: columns 14-16 trimmed, then column 13 moved behind them,
  // so " CA " reads CA and "1HB " reads HB1. The whole is trimmed again.
  const std::string_view rest = trim_view(field(line, 13, 3));  // cols 14-16
  const char first = line[12];                                   // col 13
  record.atomName.assign(rest.data(), rest.size());
  if (first != ' ') record.atomName.push_back(first);
  record.chainID = line[21];                               // col 22
  record.resSeq = AtomResSeq(line);                        // cols 23-26
  record.iCode = line[26];                                 // col 27
  record.coord.resize(3);
  record.coord[0] = field_atof(field(line, 30, 8));        // cols 31-38
  record.coord[1] = field_atof(field(line, 38, 8));        // cols 39-46
  record.coord[2] = field_atof(field(line, 46, 8));        // cols 47-54
}

}  // namespace quelltor
