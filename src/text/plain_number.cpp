#include "text/plain_number.hpp"

#include <cstring>

namespace quelltor {
namespace {

// Every power of ten up to 10^22 is a double exactly; 15 digits need 10^15.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr int kMaxDecimalDigits = 15;  // below 2^53: the mantissa is exact
constexpr int kMaxIntegerDigits = 9;   // below 2^31: no overflow

using plain_number::digit_value;

// Byte masks over a little-endian 8-byte word: byte k of the text is bits
// 8k to 8k+7, and a mask marks a byte by its top bit. Each byte is tested on
// its own; no carry crosses into the next byte.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHigh = 0x8080808080808080ull;

inline std::uint64_t bytes_equal_to(std::uint64_t word, unsigned char c) {
  const std::uint64_t x = word ^ (kOnes * c);  // zero where the byte equals c
  return ~(((x & ~kHigh) + ~kHigh) | x) & kHigh;
}

inline std::uint64_t digit_bytes(std::uint64_t word) {
  const std::uint64_t x = word ^ (kOnes * '0');  // '0'..'9' become 0..9
  return ~(((x & ~kHigh) + kOnes * (0x80 - 10)) | x) & kHigh;
}

// Eight decimal digit values, the first byte most significant, as a number.
inline std::uint32_t eight_digits(std::uint64_t values) {
  values = (values * 10 + (values >> 8)) & 0x00FF00FF00FF00FFull;
  values = (values * 100 + (values >> 16)) & 0x0000FFFF0000FFFFull;
  return static_cast<std::uint32_t>(values * 10000 + (values >> 32));
}

// The form in which PDB files write every coordinate, as C's %8.3f does:
// exactly 8 bytes, blanks, an optional sign, 1 to 4 digits, a point at the
// fifth byte and 3 digits. Gives the value times 1000. Decided with
// whole-word masks instead of a loop whose branches follow the varying widths.
inline bool PdbCoordinateDigits(const char* text, std::uint32_t& thousandths, bool& negative) {
  std::uint64_t word;
  std::memcpy(&word, text, sizeof word);
  const std::uint64_t digits = digit_bytes(word);
  // Byte 4 the point; bytes 3, 5, 6 and 7 digits.
  constexpr std::uint64_t kMustBeDigits = 0x8080800080000000ull;
  if (text[4] != '.' || (digits & kMustBeDigits) != kMustBeDigits) return false;
  // Bytes 0-3: the digits end at byte 3; `lead` is the byte before them.
  const std::uint32_t not_digits = ~static_cast<std::uint32_t>(digits) & 0x80808080u;
  int lead = -1;
  negative = false;
  if (not_digits != 0) {
    lead = (31 - __builtin_clz(not_digits)) >> 3;
    const char c = text[lead];
    negative = c == '-';
    // Everything before the lead byte blank; the lead byte blank or a sign.
    const std::uint64_t below = (std::uint64_t{1} << (8 * lead)) - 1;
    if ((bytes_equal_to(word, ' ') & below & kHigh) != (below & kHigh)) return false;
    if (c != ' ' && c != '-' && c != '+') return false;
  }
  // Digit values of bytes lead+1..3 and 5..7, the point taken out, shifted to
  // bytes 1..7 behind a leading zero.
  const std::uint64_t values = word ^ (kOnes * '0');
  const std::uint64_t integer = values & 0xFFFFFFFFull & (~std::uint64_t{0} << (8 * (lead + 1)));
  const std::uint64_t fraction = (values >> 8) & 0x00FFFFFF00000000ull;
  thousandths = eight_digits((integer | fraction) << 8);
  return true;
}

}  // namespace

bool ParsePdbCoordinate(std::string_view text, float& value) {
  std::uint32_t m;
  bool negative;
  if (text.size() != 8 || !PdbCoordinateDigits(text.data(), m, negative)) return false;
  value = ThousandthsValue(m, negative);
  return true;
}

bool ParsePdbCoordinates(const char* text, float xyz[3]) {
  // Three independent chains of work, side by side.
  std::uint32_t m[3];
  bool negative[3];
  const bool x = PdbCoordinateDigits(text, m[0], negative[0]);
  const bool y = PdbCoordinateDigits(text + 8, m[1], negative[1]);
  const bool z = PdbCoordinateDigits(text + 16, m[2], negative[2]);
  if (!(x && y && z)) return false;
  for (int k = 0; k < 3; ++k) xyz[k] = ThousandthsValue(m[k], negative[k]);
  return true;
}

bool ParsePlainDecimal(std::string_view text, double& value) {
  std::uint32_t thousandths;
  bool minus;
  if (text.size() == 8 && PdbCoordinateDigits(text.data(), thousandths, minus)) {
    const double magnitude = static_cast<double>(thousandths) / kPowersOfTen[3];
    value = minus ? -magnitude : magnitude;
    return true;
  }
  if (text.size() > kMaxFieldText) text = text.substr(0, kMaxFieldText);
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end && *p == ' ') ++p;
  bool negative = false;
  if (p != end && (*p == '-' || *p == '+')) {
    negative = *p == '-';
    ++p;
  }
  std::uint64_t mantissa = 0;  // unsigned: wraps harmlessly before the digit check
  int digits = 0;
  int fraction_digits = 0;
  for (unsigned d; p != end && (d = digit_value(*p)) < 10; ++p, ++digits) {
    mantissa = mantissa * 10 + d;
  }
  if (p != end && *p == '.') {
    ++p;
    for (unsigned d; p != end && (d = digit_value(*p)) < 10; ++p, ++digits, ++fraction_digits) {
      mantissa = mantissa * 10 + d;
    }
  }
  // A blank ends the number for strtod as well; anything else (an exponent,
  // a hex prefix, a second point, a tab, CR or NUL) goes to the library.
  if (digits == 0 || digits > kMaxDecimalDigits || (p != end && *p != ' ')) return false;
  // The text stands for exactly mantissa / 10^k; both are doubles exactly,
  // so one correctly rounded division gives the correctly rounded value, as
  // strtod does. The sign comes last, so "-0" is -0.0.
  const double magnitude = static_cast<double>(mantissa) / kPowersOfTen[fraction_digits];
  value = negative ? -magnitude : magnitude;
  return true;
}

bool ParsePlainInteger(std::string_view text, std::int32_t& value) {
  if (text.size() > kMaxFieldText) text = text.substr(0, kMaxFieldText);
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end && *p == ' ') ++p;
  // Other white space would be skipped by atoi too; leave it to atoi.
  if (p != end && (*p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')) {
    return false;
  }
  bool negative = false;
  if (p != end && (*p == '-' || *p == '+')) {
    negative = *p == '-';
    ++p;
  }
  std::int32_t magnitude = 0;
  int digits = 0;
  for (unsigned d; p != end && (d = digit_value(*p)) < 10; ++p) {
    if (++digits > kMaxIntegerDigits) return false;
    magnitude = magnitude * 10 + static_cast<std::int32_t>(d);
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace quelltor
