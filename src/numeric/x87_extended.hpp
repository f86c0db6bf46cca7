#pragma once
// The x87 80-bit extended format done in integer arithmetic, for targets
// whose long double is another format (binary128 in software on
// WebAssembly, binary64 on others).
//
// A value is kept as the x87 keeps it: a 64-bit significand with an explicit
// integer bit, a 15-bit exponent biased by 16383, and the sign above it. Each
// of +, -, *, / and the conversions from and to float rounds exactly once,
// to nearest with ties to even, as the x87 does with precision control at
// 64 bits, over the format's whole exponent range: a result below 2^-16382
// is denormalised and rounded once, one beyond the largest finite value is
// an infinity. Infinities, signed zeros and NaN behave as on the hardware
// with its exceptions masked: an invalid operation gives the negative quiet
// NaN "real indefinite", and of two NaN operands the x87 returns the one
// with the larger significand (a quiet one before a signalling one), of two
// equal ones the positive one, always made quiet.
//
// From float inputs the geometry forms nothing outside 2^-300 .. 2^280, so
// it never meets the denormal or overflow paths; they are there so that the
// type is the x87 type for every operand, as the tests check.

#include <cstdint>
#include <cstring>
#include <utility>

namespace quelltor {

class X87Extended {
 public:
  /// +0.
  constexpr X87Extended() = default;
  /// Exact, as long double's conversion from float is (a signalling NaN
  /// becomes quiet, as the x87's load makes it).
  X87Extended(float value) {  // NOLINT(google-explicit-constructor): as long double
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 31) != 0;
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    const std::uint64_t fraction = bits & 0x7FFFFFu;
    if (exponent == 0xFFu) {
      *this = fraction == 0 ? Infinity(negative)
                            : Pack(negative, kExponentMax, kIntegerBit | kQuietBit | fraction << 40);
    } else if (exponent == 0) {
      if (fraction == 0) {
        *this = Zero(negative);
      } else {
        // A float denormal, fraction * 2^-149, normalised.
        const int shift = __builtin_clzll(fraction);
        *this = Pack(negative, static_cast<std::uint16_t>(kBias + 63 - 149 - shift),
                     fraction << shift);
      }
    } else {
      *this = Pack(negative, static_cast<std::uint16_t>(exponent - 127 + kBias),
                   (fraction | 0x800000u) << 40);
    }
  }
  // Any other source would be rounded to float on the way in, silently.
  template <typename Other>
  X87Extended(Other) = delete;

  /// Rounded once to float, to nearest with ties to even; a NaN keeps its
  /// sign and the top of its payload and becomes quiet, as the x87's store.
  explicit operator float() const {
    const std::uint32_t sign = negative() ? 0x80000000u : 0u;
    std::uint32_t bits = sign;
    if (is_nan()) {
      bits |= 0x7FC00000u | static_cast<std::uint32_t>(significand_ >> 40 & 0x3FFFFFu);
    } else if (is_infinite()) {
      bits |= 0x7F800000u;
    } else if (!is_zero()) {
      const Finite x = Unpack(*this);
      const int power = x.exponent - kBias;  // the value is in [2^power, 2^(power + 1))
      if (power > 127) {
        bits |= 0x7F800000u;
      } else {
        // Bits kept: 24 for a normal float, fewer below 2^-126.
        const int shift = power >= -126 ? 40 : 40 + (-126 - power);
        if (shift <= 64) {
          std::uint64_t kept = shift == 64 ? 0 : x.significand >> shift;
          const std::uint64_t rest =
              shift == 64 ? x.significand : x.significand & ((std::uint64_t{1} << shift) - 1);
          const std::uint64_t half = std::uint64_t{1} << (shift - 1);
          if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
          // kept carries the integer bit into the exponent field, and a
          // carry out of the significand into the next exponent (or into
          // the infinity's encoding).
          const std::uint32_t field = power >= -126 ? static_cast<std::uint32_t>(power + 126) : 0;
          bits |= (field << 23) + static_cast<std::uint32_t>(kept);
        }  // else below half the smallest denormal: a signed zero
      }
    }
    float out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
  }

  /// The value with the given x87 encoding: bits 79-64 (sign and biased
  /// exponent) and bits 63-0 (the significand with its integer bit).
  /// Encodings that the x87 rejects as operands (an exponent other than 0
  /// with the integer bit clear) are not supported.
  static constexpr X87Extended FromBits(std::uint16_t sign_exponent, std::uint64_t significand) {
    X87Extended out;
    out.sign_exponent_ = sign_exponent;
    out.significand_ = significand;
    return out;
  }
  constexpr std::uint16_t sign_exponent() const { return sign_exponent_; }
  constexpr std::uint64_t significand() const { return significand_; }

  friend X87Extended operator+(X87Extended a, X87Extended b) { return Add(a, b, false); }
  friend X87Extended operator-(X87Extended a, X87Extended b) { return Add(a, b, true); }
  friend X87Extended operator*(X87Extended a, X87Extended b) { return Multiply(a, b); }
  friend X87Extended operator/(X87Extended a, X87Extended b) { return Divide(a, b); }

 private:
  __extension__ using U128 = unsigned __int128;

  static constexpr std::uint16_t kExponentMax = 0x7FFF;  // infinities and NaN
  static constexpr int kBias = 16383;
  static constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;
  static constexpr std::uint64_t kQuietBit = std::uint64_t{1} << 62;

  /// A finite non-zero value, significand * 2^(exponent - kBias - 63), with
  /// bit 63 of the significand set; the exponent may lie below 1 (a
  /// denormal, normalised).
  struct Finite {
    bool negative;
    int exponent;
    std::uint64_t significand;
  };

  constexpr bool negative() const { return (sign_exponent_ & 0x8000u) != 0; }
  constexpr std::uint16_t exponent() const { return sign_exponent_ & kExponentMax; }
  constexpr bool is_nan() const { return exponent() == kExponentMax && significand_ != kIntegerBit; }
  constexpr bool is_infinite() const {
    return exponent() == kExponentMax && significand_ == kIntegerBit;
  }
  constexpr bool is_zero() const { return exponent() == 0 && significand_ == 0; }

  static constexpr X87Extended Pack(bool negative, std::uint16_t exponent,
                                    std::uint64_t significand) {
    return FromBits(static_cast<std::uint16_t>((negative ? 0x8000u : 0u) | exponent), significand);
  }
  static constexpr X87Extended Zero(bool negative) { return Pack(negative, 0, 0); }
  static constexpr X87Extended Infinity(bool negative) {
    return Pack(negative, kExponentMax, kIntegerBit);
  }
  /// The x87's answer to an invalid operation (inf - inf, 0 * inf, 0 / 0,
  /// inf / inf).
  static constexpr X87Extended Indefinite() {
    return Pack(true, kExponentMax, kIntegerBit | kQuietBit);
  }

  /// The NaN result of an operation with at least one NaN operand.
  static X87Extended PickNaN(X87Extended a, X87Extended b) {
    // Of two, the larger significand (so a quiet one before a signalling
    // one, whose quiet bit is clear), of equal ones the positive.
    X87Extended pick = a;
    if (!a.is_nan()) {
      pick = b;
    } else if (b.is_nan()) {
      if (a.significand_ != b.significand_) {
        pick = a.significand_ > b.significand_ ? a : b;
      } else if (a.negative()) {
        pick = b;
      }
    }
    pick.significand_ |= kQuietBit;
    return pick;
  }

  static Finite Unpack(X87Extended x) {
    if (x.exponent() != 0) return {x.negative(), x.exponent(), x.significand_};
    // A denormal, significand * 2^(1 - kBias - 63).
    const int shift = __builtin_clzll(x.significand_);
    return {x.negative(), 1 - shift, x.significand_ << shift};
  }

  static int LeadingZeros(U128 x) {
    const auto high = static_cast<std::uint64_t>(x >> 64);
    return high != 0 ? __builtin_clzll(high) : 64 + __builtin_clzll(static_cast<std::uint64_t>(x));
  }

  /// x >> shift, with the bits shifted out ORed into bit 0 so that rounding
  /// still sees that they were there.
  static U128 ShiftRightSticky(U128 x, int shift) {
    if (shift <= 0) return x;
    if (shift >= 128) return x != 0 ? 1 : 0;
    return (x >> shift) | ((x << (128 - shift)) != 0 ? 1 : 0);
  }

  /// significand * 2^(exponent - kBias - 127), with bit 127 of the
  /// significand set, rounded to 64 bits.
  static X87Extended RoundPack(bool negative, int exponent, U128 significand) {
    if (exponent >= kExponentMax) return Infinity(negative);
    if (exponent < 1) {
      // Denormalised: the scale of exponent 1, fewer significant bits.
      significand = ShiftRightSticky(significand, 1 - exponent);
      exponent = 0;
    }
    auto kept = static_cast<std::uint64_t>(significand >> 64);
    const auto rest = static_cast<std::uint64_t>(significand);
    if (rest > kIntegerBit || (rest == kIntegerBit && (kept & 1) != 0)) {
      ++kept;
      if (kept == 0) {  // the significand carried out
        kept = kIntegerBit;
        if (++exponent == kExponentMax) return Infinity(negative);
      } else if (exponent == 0 && (kept & kIntegerBit) != 0) {
        exponent = 1;  // a denormal rounded up to the smallest normal
      }
    }
    return Pack(negative, static_cast<std::uint16_t>(exponent), kept);
  }

  static X87Extended Add(X87Extended a, X87Extended b, bool subtract) {
    if (a.is_nan() || b.is_nan()) return PickNaN(a, b);
    const bool b_negative = b.negative() != subtract;
    if (a.is_infinite()) {
      if (b.is_infinite() && a.negative() != b_negative) return Indefinite();
      return a;
    }
    if (b.is_infinite()) return Infinity(b_negative);
    if (b.is_zero()) {
      // -0 + -0 is -0; +0 + -0 is +0 when rounding to nearest.
      return a.is_zero() ? Zero(a.negative() && b_negative) : a;
    }
    if (a.is_zero()) return Pack(b_negative, b.exponent(), b.significand_);

    Finite big = Unpack(a);
    Finite small = Unpack(b);
    small.negative = b_negative;
    if (big.exponent < small.exponent ||
        (big.exponent == small.exponent && big.significand < small.significand)) {
      std::swap(big, small);
    }
    // 62 bits below each significand and 2 above for the carry: the aligned
    // smaller term keeps far more than the guard and sticky bits rounding
    // needs, and a cancellation shifts in no more than 2 bits of the sticky.
    const U128 wide_big = U128{big.significand} << 62;
    const U128 wide_small =
        ShiftRightSticky(U128{small.significand} << 62, big.exponent - small.exponent);
    U128 sum = 0;
    if (big.negative == small.negative) {
      sum = wide_big + wide_small;
    } else {
      sum = wide_big - wide_small;
      if (sum == 0) return Zero(false);
    }
    const int shift = LeadingZeros(sum);
    return RoundPack(big.negative, big.exponent + 2 - shift, sum << shift);
  }

  static X87Extended Multiply(X87Extended a, X87Extended b) {
    if (a.is_nan() || b.is_nan()) return PickNaN(a, b);
    const bool negative = a.negative() != b.negative();
    if (a.is_infinite() || b.is_infinite()) {
      if (a.is_zero() || b.is_zero()) return Indefinite();
      return Infinity(negative);
    }
    if (a.is_zero() || b.is_zero()) return Zero(negative);
    const Finite x = Unpack(a);
    const Finite y = Unpack(b);
    // The exact product, 127 or 128 bits.
    const U128 product = U128{x.significand} * y.significand;
    const int shift = static_cast<int>(product >> 127) != 0 ? 0 : 1;
    return RoundPack(negative, x.exponent + y.exponent - kBias + 1 - shift, product << shift);
  }

  static X87Extended Divide(X87Extended a, X87Extended b) {
    if (a.is_nan() || b.is_nan()) return PickNaN(a, b);
    const bool negative = a.negative() != b.negative();
    if (a.is_infinite()) return b.is_infinite() ? Indefinite() : Infinity(negative);
    if (b.is_infinite()) return Zero(negative);
    if (b.is_zero()) return a.is_zero() ? Indefinite() : Infinity(negative);
    if (a.is_zero()) return Zero(negative);
    const Finite x = Unpack(a);
    const Finite y = Unpack(b);
    // 64 quotient bits and one more, then whether anything remains.
    const U128 numerator = U128{x.significand} << 64;
    const U128 quotient = numerator / y.significand;
    const auto remainder = static_cast<std::uint64_t>(numerator % y.significand);
    if (x.significand >= y.significand) {
      // quotient has 65 bits: its last is the one below the 64 kept.
      return RoundPack(negative, x.exponent - y.exponent + kBias,
                       quotient << 63 | U128{remainder != 0});
    }
    // quotient has 64 bits; the next one from the remainder, compared
    // without overflow (remainder < y).
    const bool next = remainder >= y.significand - remainder;
    const std::uint64_t left = next ? remainder - (y.significand - remainder) : remainder;
    return RoundPack(negative, x.exponent - y.exponent + kBias - 1,
                     quotient << 64 | U128{next} << 63 | U128{left != 0});
  }

  std::uint64_t significand_ = 0;
  std::uint16_t sign_exponent_ = 0;
};

}  // namespace quelltor
