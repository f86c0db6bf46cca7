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
// From float inputs the geometry forms nothing outside 2^-300 .. 2^280 (a
// difference of two floats lies below 2^129 and is 0 or at least 2^-149; it
// is squared, or divided by a float length), so it never meets the denormal
// or overflow paths. They are there so that the type is the x87 type for
// every operand, as the tests check against the hardware.

#include <cstdint>
#include <cstring>
#include <utility>

namespace quelltor {

class X87Extended {
 public:
  /// +0.
  constexpr X87Extended() = default;
  /// Exact, and implicit, as long double's conversion from float is (a
  /// signalling NaN becomes quiet, as the x87's load makes it).
  X87Extended(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 31) != 0;
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    const std::uint64_t fraction = bits & 0x7FFFFFu;
    if (exponent == 0xFFu) {
      *this = fraction == 0
                  ? Infinity(negative)
                  : Pack(negative, kExponentMax, kIntegerBit | kQuietBit | fraction << 40);
    } else if (exponent == 0) {
      if (fraction == 0) {
        *this = Zero(negative);
      } else {
        // A float denormal, fraction * 2^-149, normalised.
        const int shift = __builtin_clzll(fraction);
        *this =
            Pack(negative, static_cast<std::uint16_t>(kBias + 63 - 149 - shift), fraction << shift);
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
          kept += static_cast<std::uint64_t>((rest > half) | ((rest == half) & ((kept & 1) != 0)));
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
  constexpr bool is_nan() const {
    return exponent() == kExponentMax && significand_ != kIntegerBit;
  }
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

  /// second if take_second, else first. The arithmetic below chooses
  /// between data-dependent values this way, without a branch: random
  /// operands would mispredict half of them.
  static constexpr std::uint64_t Select(bool take_second, std::uint64_t first,
                                        std::uint64_t second) {
    return first ^ ((first ^ second) & (0 - static_cast<std::uint64_t>(take_second)));
  }

  /// Neither zero, denormal, infinite nor NaN: the common case, taken first.
  constexpr bool is_normal() const {
    return static_cast<unsigned>(exponent()) - 1u < unsigned{kExponentMax} - 1u;
  }

  static Finite Unpack(X87Extended x) {
    if (x.exponent() != 0) return {x.negative(), x.exponent(), x.significand_};
    // A denormal, significand * 2^(1 - kBias - 63).
    const int shift = __builtin_clzll(x.significand_);
    return {x.negative(), 1 - shift, x.significand_ << shift};
  }

  // The arithmetic is done on pairs of 64-bit words, not on unsigned
  // __int128: on wasm32 every 128-bit shift, product and quotient would be a
  // call into the compiler's runtime.

  /// A 128-bit significand, high:low, with bit 63 of high set; the value is
  /// high:low * 2^(exponent - kBias - 127).
  struct Wide {
    int exponent;
    std::uint64_t high;
    std::uint64_t low;
  };

  /// The exact 128-bit product of two 64-bit words, high:low.
  static void MultiplyWords(std::uint64_t a, std::uint64_t b, std::uint64_t& high,
                            std::uint64_t& low) {
    constexpr std::uint64_t kHalf = 0xFFFFFFFFu;
    const std::uint64_t a1 = a >> 32, a0 = a & kHalf, b1 = b >> 32, b0 = b & kHalf;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & kHalf) + (p10 & kHalf);
    low = middle << 32 | (p00 & kHalf);
    high = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
  }

  /// (u * 2^64) / v and its remainder, for u < v and v with bit 63 set:
  /// long division on 32-bit digits (Knuth's algorithm D), each digit
  /// estimated by a 64-bit division and corrected at most twice.
  static std::uint64_t DivideWords(std::uint64_t u, std::uint64_t v, std::uint64_t& remainder) {
    constexpr std::uint64_t kDigit = std::uint64_t{1} << 32;
    const std::uint64_t v1 = v >> 32, v0 = v & (kDigit - 1);
    std::uint64_t q1 = u / v1;
    std::uint64_t rest = u - q1 * v1;
    while (q1 >= kDigit || q1 * v0 > rest << 32) {
      --q1;
      rest += v1;
      if (rest >= kDigit) break;
    }
    const std::uint64_t middle = (u << 32) - q1 * v;  // the partial remainder, < v
    std::uint64_t q0 = middle / v1;
    rest = middle - q0 * v1;
    while (q0 >= kDigit || q0 * v0 > rest << 32) {
      --q0;
      rest += v1;
      if (rest >= kDigit) break;
    }
    remainder = (middle << 32) - q0 * v;
    return q1 << 32 | q0;
  }

  /// Rounded to 64 bits; denormalised first below exponent 1.
  static X87Extended RoundPack(bool negative, Wide x) {
    if (x.exponent < 1 || x.exponent >= kExponentMax) return RoundPackOutside(negative, x);
    // To nearest, ties to even, without a branch on the data.
    x.high += static_cast<std::uint64_t>((x.low > kIntegerBit) |
                                         ((x.low == kIntegerBit) & ((x.high & 1) != 0)));
    if (x.high == 0) {  // the significand carried out
      x.high = kIntegerBit;
      if (++x.exponent == kExponentMax) return Infinity(negative);
    }
    return Pack(negative, static_cast<std::uint16_t>(x.exponent), x.high);
  }

  /// RoundPack beyond the normal exponents: infinity, or a denormal.
  static X87Extended RoundPackOutside(bool negative, Wide x) {
    if (x.exponent >= kExponentMax) return Infinity(negative);
    // The scale of exponent 1, fewer significant bits; what is shifted out
    // stays visible to the rounding in bit 0.
    const int shift = 1 - x.exponent;
    if (shift >= 128) {
      x.low = (x.high | x.low) != 0 ? 1 : 0;
      x.high = 0;
    } else if (shift >= 64) {
      const int s = shift - 64;
      const bool lost = x.low != 0 || (s != 0 && (x.high << (64 - s)) != 0);
      x.low = (s != 0 ? x.high >> s : x.high) | (lost ? 1 : 0);
      x.high = 0;
    } else {
      const bool lost = (x.low << (64 - shift)) != 0;
      x.low = (x.low >> shift | x.high << (64 - shift)) | (lost ? 1 : 0);
      x.high >>= shift;
    }
    if (x.low > kIntegerBit || (x.low == kIntegerBit && (x.high & 1) != 0)) ++x.high;
    // A denormal rounded up to the smallest normal has exponent 1, the same
    // scale.
    const std::uint16_t exponent = (x.high & kIntegerBit) != 0 ? 1 : 0;
    return Pack(negative, exponent, x.high);
  }

  static X87Extended Add(X87Extended a, X87Extended b, bool subtract) {
    const bool b_negative = b.negative() != subtract;
    if (!a.is_normal() || !b.is_normal()) {
      if (a.is_nan() || b.is_nan()) return PickNaN(a, b);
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
    }
    const Finite x = Unpack(a);
    const Finite y = Unpack(b);
    // big is the larger in magnitude, and gives the sign.
    const bool swap =
        (x.exponent < y.exponent) | ((x.exponent == y.exponent) & (x.significand < y.significand));
    const std::uint64_t big_significand = Select(swap, x.significand, y.significand);
    const std::uint64_t small_significand = x.significand ^ y.significand ^ big_significand;
    const int big_exponent = static_cast<int>(Select(swap, static_cast<std::uint64_t>(x.exponent),
                                                     static_cast<std::uint64_t>(y.exponent)));
    const int d = 2 * big_exponent - x.exponent - y.exponent;  // big's minus small's
    const bool negative = swap ? b_negative : x.negative;
    const bool same_sign = x.negative == b_negative;
    // small aligned to big, in two words: its bits below the second word,
    // which lie far under the rounding bit, only as a sticky bit 0.
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    if (d < 64) {
      high = small_significand >> d;
      low = small_significand << (63 - d) << 1;
    } else if (d == 64) {
      low = small_significand;
    } else if (d < 128) {
      low = small_significand >> (d - 64) | ((small_significand << (128 - d)) != 0 ? 1 : 0);
    } else {
      low = 1;
    }
    // Both the sum and the difference, then the one the signs ask for.
    const std::uint64_t sum = big_significand + high;
    const bool carry = sum < high;  // then one bit to the right
    Wide total{big_exponent + (carry ? 1 : 0), Select(carry, sum, sum >> 1 | kIntegerBit),
               Select(carry, low, low >> 1 | sum << 63 | (low & 1))};
    Wide difference{big_exponent, big_significand - high - (low != 0 ? 1 : 0), 0 - low};
    if (!same_sign && difference.high == 0) {  // cancelled to the second word, or to zero
      if (difference.low == 0) return Zero(false);
      difference.high = difference.low;
      difference.low = 0;
      difference.exponent -= 64;
    }
    // (| 1: the difference of equal terms of one sign is 0, and not used.)
    const int shift = __builtin_clzll(difference.high | 1);
    difference.high = difference.high << shift | (difference.low >> 1 >> (63 - shift));
    difference.low <<= shift;
    difference.exponent -= shift;
    total.exponent = same_sign ? total.exponent : difference.exponent;
    total.high = Select(!same_sign, total.high, difference.high);
    total.low = Select(!same_sign, total.low, difference.low);
    return RoundPack(negative, total);
  }

  static X87Extended Multiply(X87Extended a, X87Extended b) {
    const bool negative = a.negative() != b.negative();
    if (!a.is_normal() || !b.is_normal()) {
      if (a.is_nan() || b.is_nan()) return PickNaN(a, b);
      if (a.is_infinite() || b.is_infinite()) {
        if (a.is_zero() || b.is_zero()) return Indefinite();
        return Infinity(negative);
      }
      if (a.is_zero() || b.is_zero()) return Zero(negative);
    }
    const Finite x = Unpack(a);
    const Finite y = Unpack(b);
    // The exact product, 127 or 128 bits.
    Wide product{x.exponent + y.exponent - kBias + 1, 0, 0};
    MultiplyWords(x.significand, y.significand, product.high, product.low);
    const int shift = (product.high & kIntegerBit) != 0 ? 0 : 1;
    product.high =
        product.high << shift | ((product.low >> 63) & static_cast<std::uint64_t>(shift));
    product.low <<= shift;
    product.exponent -= shift;
    return RoundPack(negative, product);
  }

  static X87Extended Divide(X87Extended a, X87Extended b) {
    const bool negative = a.negative() != b.negative();
    if (!a.is_normal() || !b.is_normal()) {
      if (a.is_nan() || b.is_nan()) return PickNaN(a, b);
      if (a.is_infinite()) return b.is_infinite() ? Indefinite() : Infinity(negative);
      if (b.is_infinite()) return Zero(negative);
      if (b.is_zero()) return a.is_zero() ? Indefinite() : Infinity(negative);
      if (a.is_zero()) return Zero(negative);
    }
    const Finite x = Unpack(a);
    const Finite y = Unpack(b);
    // 64 quotient bits and the next, then whether anything remains. A
    // quotient of at least 1 has its first bit before the division's 64.
    std::uint64_t remainder = 0;
    if (x.significand >= y.significand) {
      const std::uint64_t q = DivideWords(x.significand - y.significand, y.significand, remainder);
      return RoundPack(negative, Wide{x.exponent - y.exponent + kBias, kIntegerBit | q >> 1,
                                      q << 63 | (remainder != 0 ? 1 : 0)});
    }
    const std::uint64_t q = DivideWords(x.significand, y.significand, remainder);
    // The next bit from the remainder, compared without overflow (r < y).
    const bool next = remainder >= y.significand - remainder;
    const std::uint64_t left = next ? remainder - (y.significand - remainder) : remainder;
    return RoundPack(negative, Wide{x.exponent - y.exponent + kBias - 1, q,
                                    (next ? kIntegerBit : 0) | (left != 0 ? 1 : 0)});
  }

  std::uint64_t significand_ = 0;
  std::uint16_t sign_exponent_ = 0;
};

}  // namespace quelltor
