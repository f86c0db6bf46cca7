#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <ios>
#include <string_view>

#include <quelltor/structure/pdb_writer.hpp>

#include "text/fixed_number.hpp"

namespace quelltor {
namespace {

// Blanks before `text` up to `width` characters; a wider text goes whole.
void append_right(std::string& out, std::string_view text, std::size_t width) {
  if (text.size() < width) out.append(width - text.size(), ' ');
  out.append(text);
}

// Blanks after `text` up to `width` characters; a wider text goes whole.
void append_left(std::string& out, std::string_view text, std::size_t width) {
  out.append(text);
  if (text.size() < width) out.append(width - text.size(), ' ');
}

template <typename Integer>
void append_integer(std::string& out, Integer value, std::size_t width) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  append_right(out, std::string_view(digits, result.ptr - digits), width);
}

// The float's exact value, widened to double, with 3 decimals rounded to the
// nearest (an exact tie to the even digit), as "%.3f" in the C locale gives
// it: a period, no grouping, no plus sign, and a minus sign kept on a value
// that rounds to zero.
void append_coordinate(std::string& out, float value) {
  // A float's 24-bit significand times 1000 (10 bits) fits a double's 53, so
  // the product is the exact value in thousandths; below 2^52 its floor and
  // the remainder are exact too, and the rounding is decided on exact values.
  const double thousandths = std::fabs(static_cast<double>(value)) * 1000.0;
  if (!(thousandths < 1e15)) {
    // NaN, infinities and magnitudes from 10^12 on (the largest float has 39
    // digits before the point) go the general way.
    char text[64];
    const char* end = WriteFixed(text, text + sizeof text, static_cast<double>(value), 3);
    append_right(out, std::string_view(text, static_cast<std::size_t>(end - text)), 8);
    return;
  }
  const double whole = std::floor(thousandths);
  const double rest = thousandths - whole;
  auto n = static_cast<std::uint64_t>(whole);
  if (rest > 0.5 || (rest == 0.5 && n % 2 == 1)) ++n;
  char text[24];
  char* const end = text + sizeof text;
  char* first = end;
  for (int decimal = 0; decimal < 3; ++decimal, n /= 10) *--first = static_cast<char>('0' + n % 10);
  *--first = '.';
  do {
    *--first = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  if (std::signbit(value)) *--first = '-';
  append_right(out, std::string_view(first, end - first), 8);
}

}  // namespace

// Columns of a line whose fields all fit (a 3-character residue name, an atom
// name of 1 to 4 characters, serial below 100000, resSeq -999..9999, each
// coordinate -999.999..9999.999): 54 characters and the line feed.
//
//   1-6    "ATOM" and two blanks
//   7-11   serial, the 0-based position in the list, right-justified in 5
//   12     blank
//   13-16  a 4-character atom name; a shorter one after a blank, left-justified in 3
//   17     blank (the alternate location is never written)
//   18-20  residue name as it stands, with no field of its own
//   21     blank
//   22     chain identifier, whatever character it is
//   23-26  resSeq, right-justified in 4
//   27     insertion code, whatever character it is
//   28-30  three blanks
//   31-38  x, fixed with 3 decimals, right-justified in 8
//   39-46  y, the same
//   47-54  z, the same
//
// A wider value is written whole and pushes the rest of its line to the right;
// a residue name of another length moves it by the difference. The separators
// never adapt, so a line can be longer or shorter than 54.
void AppendAtomLine(std::string& out, std::size_t serial, const ResUnit& atom) {
  out.append("ATOM  ");
  append_integer(out, serial, 5);
  out.push_back(' ');
  if (atom.atomName.size() == 4) {
    out.append(atom.atomName);
  } else {
    out.push_back(' ');
    append_left(out, atom.atomName, 3);
  }
  out.push_back(' ');
  out.append(atom.resName);
  out.push_back(' ');
  out.push_back(atom.chainID);
  append_integer(out, atom.resSeq, 4);
  out.push_back(atom.iCode);
  out.append("   ");
  append_coordinate(out, atom.coord[0]);
  append_coordinate(out, atom.coord[1]);
  append_coordinate(out, atom.coord[2]);
  out.push_back('\n');
}

bool OutputPDB(const AtomList& atoms, const ResidueStarts& /*starts*/, const char* path) {
  // A record without its three coordinates cannot be written; refuse before
  // the file at the path is emptied.
  for (const ResUnit& atom : atoms)
    if (atom.coord.size() < 3) return false;

  std::ofstream out(path, std::ios::out | std::ios::trunc);
  if (!out.is_open()) return false;
  std::string line;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    line.clear();
    AppendAtomLine(line, i, atoms[i]);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    // Each finished line goes to the file system before the next is built, so
    // a failure midway (a full disk) leaves every earlier line in the file.
    if (!out.flush()) return false;
  }
  out.write("TER \n", 5);
  out.close();
  return !out.fail();
}

}  // namespace quelltor
