#include <cstdlib>
#include <cstring>

#include <quelltor/structure/pdb_record.hpp>

#include "text/blank_trim.hpp"
#include "text/plain_number.hpp"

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

std::string_view trim_view(std::string_view text) { return TrimBlanks(text); }

std::string trim(std::string text) { return std::string(trim_view(text)); }

std::int32_t field_atoi(std::string_view text) {
  std::int32_t value;
  if (ParsePlainInteger(text, value)) return value;
  return std::atoi(FieldText(text).text);
}

float field_atof(std::string_view text) {
  float coordinate;
  if (ParsePdbCoordinate(text, coordinate)) return coordinate;
  double value;
  if (!ParsePlainDecimal(text, value)) value = std::atof(FieldText(text).text);
  return static_cast<float>(value);
}

namespace {

// Blank-trimmed bounds of a short field, without the generic string search.
inline std::string_view trim_short(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && text[first] == ' ') ++first;
  while (last > first && text[last - 1] == ' ') --last;
  return text.substr(first, last - first);
}

// The fields of an ATOM line that the record takes, parsed in place.
struct AtomFields {
  std::string_view res_name;
  char name[4];
  std::size_t name_length;
  float xyz[3];

  explicit AtomFields(std::string_view line) {
    res_name = trim_short(field(line, 17, 4));  // cols 18-21
    // Atom name: columns 14-16 trimmed, then column 13 moved behind them,
    // so " CA " reads CA and "1HB " reads HB1. The whole is trimmed again,
    // which only matters when columns 14-16 are blank.
    const std::string_view rest = trim_short(field(line, 13, 3));  // cols 14-16
    const char first = line[12];                                   // col 13
    std::memcpy(name, rest.data(), rest.size());
    name_length = rest.size();
    if (first != ' ') name[name_length++] = first;
    if (!ParsePdbCoordinates(line.data() + 30, xyz)) {  // the usual form, all three at once
      xyz[0] = field_atof(field(line, 30, 8));          // cols 31-38
      xyz[1] = field_atof(field(line, 38, 8));          // cols 39-46
      xyz[2] = field_atof(field(line, 46, 8));          // cols 47-54
    }
  }
};

}  // namespace

ResUnit AtomRecord(std::string_view line) {
  const AtomFields f(line);
  return ResUnit{line[21],          // col 22
                 line[26],          // col 27
                 AtomResSeq(line),  // cols 23-26
                 {f.xyz[0], f.xyz[1], f.xyz[2]},
                 std::string(f.name, f.name_length),
                 std::string(f.res_name.data(), f.res_name.size())};
}

void FillRecord(std::string_view line, ResUnit& record) {
  const AtomFields f(line);
  record.resName.assign(f.res_name.data(), f.res_name.size());
  record.atomName.assign(f.name, f.name_length);
  record.chainID = line[21];
  record.resSeq = AtomResSeq(line);
  record.iCode = line[26];
  record.coord.assign(f.xyz, f.xyz + 3);
}

}  // namespace quelltor
