#pragma once
// Operations in double that say whether they were exact. Where every step
// of a sequence of additions and products is exact in double, each is exact
// in the x87 extended format too (it holds every double, with a wider
// range), so both formats carry the same exact values, and a last rounding
// to float rounds the same number. The software extended type is slow: its
// callers try the sequence in double first and take the extended form only
// where a step was not exact. Build with -ffp-contract=off: a fused
// multiply-add would break the error term below.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace quelltor::exact {

/// sum = a + b; true when that is the exact sum. The error term is Knuth's
/// TwoSum, exact for finite operands whose sum does not overflow; an
/// infinite or NaN operand or sum makes it NaN, and false.
inline bool Add(double a, double b, double& sum) {
  sum = a + b;
  const double b_part = sum - a;
  const double error = (a - (sum - b_part)) + (b - b_part);
  return error == 0;
}

/// The bits of a finite double's significand from its leading one to its
/// last one: its value is an odd integer of that many bits times a power of
/// two. 0 for a zero.
inline int SignificantBits(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t significand =
      (bits >> 52 & 0x7FF) != 0 ? fraction | std::uint64_t{1} << 52 : fraction;
  if (significand == 0) return 0;
  return 64 - __builtin_clzll(significand) - __builtin_ctzll(significand);
}

/// product = a * b; true when that is the exact product: finite operands
/// whose odd parts together have at most 53 bits, and a product that is
/// zero because an operand is, or at least the smallest normal double (no
/// bits lost below it).
inline bool Multiply(double a, double b, double& product) {
  product = a * b;
  if (!std::isfinite(product)) return false;
  if (product == 0) return a == 0 || b == 0;
  return SignificantBits(a) + SignificantBits(b) <= 53 && std::fabs(product) >= DBL_MIN;
}

/// quotient = float(d) / length in float arithmetic; true when d is a float
/// and the quotient finite and normal or an exact zero. Then an extended
/// quotient rounded to float is the same: the quotient of two floats
/// rounded first to 64 bits and then to 24 is the correctly rounded float
/// quotient (64 >= 2 * 24 + 2, as in the geometry's steps).
inline bool DivideToFloat(double d, float length, float& quotient) {
  const auto f = static_cast<float>(d);
  if (static_cast<double>(f) != d) return false;
  quotient = f / length;
  if (!std::isfinite(quotient)) return false;
  return std::fabs(quotient) >= FLT_MIN || (f == 0 && length != 0 && std::isfinite(length));
}

}  // namespace quelltor::exact
