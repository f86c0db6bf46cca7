#pragma once
// Fast conversions for the plain number forms of PDB fields. Each gives
// exactly what the C library gives for the texts it accepts, and declines
// everything else so that the caller can fall back to the library.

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

/// For an optional sign, at most 4 digits, a point and 3 digits (at most 8
/// bytes), as mmCIF files write coordinates: true and the float that
/// (float)strtod gives. False (value untouched) for any other text.
bool ParseThousandths(std::string_view text, float& value);

/// ParsePdbCoordinate on the three 8-byte fields at `text`: true and all
/// three values when each has that form, else false (values untouched).
bool ParsePdbCoordinates(const char* text, float xyz[3]);

/// For blanks, an optional sign and at most 9 digits: true and what atoi
/// gives, the conversion stopping at the first byte that is not a digit.
/// False for white space other than blanks before the number, or for more
/// than 9 digits.
bool ParsePlainInteger(std::string_view text, std::int32_t& value);

}  // namespace quelltor
