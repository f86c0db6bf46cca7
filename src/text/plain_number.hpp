#pragma once
// Fast conversions for the plain number forms of PDB fields. Each gives
// exactly what the C library gives for the texts it accepts, and declines
// everything else so that the caller can fall back to the library.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quelltor {

/// Texts up to this long are converted; a longer one is cut here first.
inline constexpr std::size_t kMaxFieldText = 16;

/// For blanks, an optional sign, at most 15 digits with an optional decimal
/// point (at least one digit), then the end or a blank: true and the double
/// that strtod gives. False (value untouched) for any other text.
bool ParsePlainDecimal(std::string_view text, double& value);

/// For the 8-byte form of PDB coordinates (blanks, an optional sign, 1 to 4
/// digits, a point and 3 digits): true and the float that (float)strtod
/// gives. False (value untouched) for any other text.
bool ParsePdbCoordinate(std::string_view text, float& value);

namespace plain_number {

inline unsigned digit_value(char c) { return static_cast<unsigned char>(c) - unsigned{'0'}; }

}  // namespace plain_number

// m < 10^7, and the float nearest m / 1000 is also the float nearest its
// double (what strtod gives, then cast). A product with the double nearest
// 0.001 is within 2^-52 of m / 1000, relatively; no float midpoint lies that
// close: m / 1000 = (2K + 1) 2^(e-24) would need m 2^(24-e) to be divisible
// by 2^3 exactly, so e >= 21, while m / 1000 < 2^14; and a nonzero distance
// is at least 2^(e-24) / 1000, relatively more than 2^-35. So this product
// rounds to float as the quotient does, without the latency of a division.
inline float ThousandthsValue(std::uint32_t thousandths, bool negative) {
  const float magnitude = static_cast<float>(static_cast<double>(thousandths) * 0.001);
  return negative ? -magnitude : magnitude;
}

/// For an optional sign, at most 4 digits, a point and 3 digits (at most 8
/// bytes), as mmCIF files write coordinates: true and the float that
/// (float)strtod gives. False (value untouched) for any other text.
inline bool ParseThousandths(std::string_view text, float& value) {
  using plain_number::digit_value;
  const std::size_t size = text.size();
  if (size < 4 || size > 8) return false;
  const char* p = text.data();
  const char* const point = p + size - 4;
  const unsigned tenths = digit_value(point[1]);
  const unsigned hundredths = digit_value(point[2]);
  const unsigned thousandths = digit_value(point[3]);
  if (*point != '.' || tenths >= 10 || hundredths >= 10 || thousandths >= 10) return false;
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    ++p;
  }
  std::uint32_t m = 0;
  for (; p != point; ++p) {
    const unsigned d = digit_value(*p);
    if (d >= 10) return false;
    m = m * 10 + d;
  }
  value = ThousandthsValue(m * 1000 + tenths * 100 + hundredths * 10 + thousandths, negative);
  return true;
}

/// ParsePdbCoordinate on the three 8-byte fields at `text`: true and all
/// three values when each has that form, else false (values untouched).
bool ParsePdbCoordinates(const char* text, float xyz[3]);

/// For blanks, an optional sign and at most 9 digits: true and what atoi
/// gives, the conversion stopping at the first byte that is not a digit.
/// False for white space other than blanks before the number, or for more
/// than 9 digits.
bool ParsePlainInteger(std::string_view text, std::int32_t& value);

}  // namespace quelltor
