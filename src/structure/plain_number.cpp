#include "structure/plain_number.hpp"

namespace quelltor {
namespace {

// Every power of ten up to 10^22 is a double exactly; 15 digits need 10^15.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr int kMaxDecimalDigits = 15;  // below 2^53: the mantissa is exact
constexpr int kMaxIntegerDigits = 9;   // below 2^31: no overflow

inline unsigned digit_value(char c) { return static_cast<unsigned char>(c) - unsigned{'0'}; }

}  // namespace

bool ParsePlainDecimal(std::string_view text, double& value) {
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
