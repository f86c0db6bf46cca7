// The software x87 extended type against the hardware's own long double,
// bit for bit: every operation and conversion on operands of every kind.

#include "numeric/x87_extended.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "numeric/extended.hpp"

namespace quelltor {
namespace {

using test::bits;
using test::from_bits;

long double ToNative(X87Extended x) {
  unsigned char bytes[sizeof(long double)] = {};
  const std::uint64_t significand = x.significand();
  const std::uint16_t sign_exponent = x.sign_exponent();
  std::memcpy(bytes, &significand, 8);
  std::memcpy(bytes + 8, &sign_exponent, 2);
  long double out;
  std::memcpy(&out, bytes, sizeof out);
  return out;
}

X87Extended FromNative(long double x) {
  unsigned char bytes[sizeof(long double)];
  std::memcpy(bytes, &x, sizeof bytes);
  std::uint64_t significand;
  std::uint16_t sign_exponent;
  std::memcpy(&significand, bytes, 8);
  std::memcpy(&sign_exponent, bytes + 8, 2);
  return X87Extended::FromBits(sign_exponent, significand);
}

bool Same(X87Extended a, X87Extended b) {
  return a.sign_exponent() == b.sign_exponent() && a.significand() == b.significand();
}

std::string Hex(X87Extended x) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X:%016llX", x.sign_exponent(),
                static_cast<unsigned long long>(x.significand()));
  return text;
}

X87Extended Make(int negative, std::uint16_t exponent, std::uint64_t significand) {
  return X87Extended::FromBits(static_cast<std::uint16_t>((negative ? 0x8000 : 0) | exponent),
                               significand);
}

constexpr std::uint64_t kInteger = std::uint64_t{1} << 63;
constexpr std::uint64_t kQuiet = std::uint64_t{1} << 62;
constexpr std::uint16_t kBias = 16383;

/// Operands of every kind the x87 accepts: normals over the whole range and
/// at its ends, denormals, zeros, infinities, quiet and signalling NaN,
/// significands with few bits (ties) or all bits set, and values of floats.
class Operands {
 public:
  explicit Operands(std::uint64_t seed) : rng_(seed) {}

  X87Extended any() {
    const int negative = static_cast<int>(rng_() & 1);
    switch (rng_() % 10) {
      case 0:
        return X87Extended(from_bits(static_cast<std::uint32_t>(rng_())));
      case 1:  // the ends of the exponent range
        return Make(negative, edge_exponent(), normal_significand());
      case 2:  // denormals, and now and then a zero
        return Make(negative, 0, rng_() % 16 == 0 ? 0 : (rng_() >> (1 + rng_() % 63)));
      case 3: {
        if (rng_() % 4 == 0) return Make(negative, 0x7FFF, kInteger);
        std::uint64_t payload = rng_() >> (2 + rng_() % 62);
        if (payload == 0) payload = 1;
        return Make(negative, 0x7FFF, kInteger | (rng_() % 2 ? kQuiet : 0) | payload);
      }
      case 4:  // near the float range, for the rounding to float
        return Make(negative, static_cast<std::uint16_t>(kBias - 155 + rng_() % 290),
                    normal_significand());
      default:
        return Make(negative, static_cast<std::uint16_t>(1 + rng_() % 0x7FFE),
                    normal_significand());
    }
  }

  /// An operand whose alignment against `x` ends at or next to a word of
  /// the sum: a power of two or an odd significand shifted 64 or 65 places
  /// keeps or loses the bits that decide a tie.
  X87Extended aligned(X87Extended x) {
    static constexpr int kDistances[] = {0,  1,  2,  31,  32,  33,  62, 63,
                                         64, 65, 66, 126, 127, 128, 129};
    const int distance = kDistances[rng_() % (sizeof kDistances / sizeof kDistances[0])];
    const int exponent = (x.sign_exponent() & 0x7FFF) + (rng_() % 2 ? distance : -distance);
    if (exponent < 1 || exponent > 0x7FFE) return any();
    return Make(static_cast<int>(rng_() & 1), static_cast<std::uint16_t>(exponent),
                normal_significand());
  }

  /// An operand close in magnitude to `x`: sums cancel, quotients near 1.
  X87Extended near(X87Extended x) {
    const int exponent = (x.sign_exponent() & 0x7FFF) + static_cast<int>(rng_() % 5) - 2;
    if (exponent < 1 || exponent > 0x7FFE) return any();
    std::uint64_t significand = x.significand() ^ (rng_() >> (rng_() % 64));
    significand |= kInteger;
    return Make(static_cast<int>(rng_() & 1), static_cast<std::uint16_t>(exponent), significand);
  }

 private:
  std::uint64_t normal_significand() {
    switch (rng_() % 7) {
      case 0:  // a few bits: products and sums land on ties
        return kInteger | (rng_() & rng_() & rng_() & rng_());
      case 1:
        return ~std::uint64_t{0} ^ (std::uint64_t{1} << (rng_() % 63));
      case 2:  // a power of two, or one with its last bit set
        return kInteger | (rng_() & 1);
      case 3:  // a divisor whose quotient digits are guessed two too high
        return kInteger | (rng_() & 0x1FFFFFFFFu) | (rng_() % 2 ? 0xFFFFFFFFu : 0);
      default:
        return kInteger | rng_();
    }
  }

  std::uint16_t edge_exponent() {
    const std::uint16_t low = static_cast<std::uint16_t>(1 + rng_() % 70);
    return rng_() % 2 ? low : static_cast<std::uint16_t>(0x7FFF - low);
  }

  std::mt19937_64 rng_;
};

class x87_extended : public testing::Test {
 protected:
  void SetUp() override {
    if (!kLongDoubleIsX87) GTEST_SKIP() << "long double is not the x87 type here";
  }
};

/// Checks op on a, b against the hardware; false after reporting a mismatch.
template <typename Soft, typename Native>
bool Agrees(const char* name, X87Extended a, X87Extended b, Soft soft, Native native) {
  const X87Extended mine = soft(a, b);
  const X87Extended theirs = FromNative(native(ToNative(a), ToNative(b)));
  if (Same(mine, theirs)) return true;
  ADD_FAILURE() << Hex(a) << " " << name << " " << Hex(b) << ": " << Hex(mine) << ", the x87 gives "
                << Hex(theirs);
  return false;
}

TEST_F(x87_extended, arithmetic_matches_the_hardware) {
  Operands operands(2024);
  for (int k = 0; k < 1500000; ++k) {
    const X87Extended a = operands.any();
    const X87Extended b = k % 3 == 0   ? operands.any()
                          : k % 3 == 1 ? operands.near(a)
                                       : operands.aligned(a);
    bool ok = Agrees(
        "+", a, b, [](X87Extended x, X87Extended y) { return x + y; },
        [](long double x, long double y) { return x + y; });
    ok = ok && Agrees(
                   "-", a, b, [](X87Extended x, X87Extended y) { return x - y; },
                   [](long double x, long double y) { return x - y; });
    ok = ok && Agrees(
                   "*", a, b, [](X87Extended x, X87Extended y) { return x * y; },
                   [](long double x, long double y) { return x * y; });
    ok = ok && Agrees(
                   "/", a, b, [](X87Extended x, X87Extended y) { return x / y; },
                   [](long double x, long double y) { return x / y; });
    ASSERT_TRUE(ok) << "case " << k;
  }
}

TEST_F(x87_extended, rounding_to_float_matches_the_hardware) {
  Operands operands(77);
  for (int k = 0; k < 2000000; ++k) {
    const X87Extended x = operands.any();
    const auto theirs = static_cast<float>(ToNative(x));
    ASSERT_EQ(bits(static_cast<float>(x)), bits(theirs)) << Hex(x);
  }
}

TEST_F(x87_extended, conversion_from_float_matches_the_hardware) {
  std::mt19937 rng(5);
  for (int k = 0; k < 2000000; ++k) {
    // Every pattern: denormals, both zeros, infinities, quiet and
    // signalling NaN among them.
    const float value = from_bits(static_cast<std::uint32_t>(rng()));
    const long double theirs = value;
    ASSERT_TRUE(Same(X87Extended(value), FromNative(theirs))) << std::hex << bits(value);
  }
}

// The operands where the format's rules show, each against the hardware.
TEST_F(x87_extended, special_operands_match_the_hardware) {
  const X87Extended zero = Make(0, 0, 0), minus_zero = Make(1, 0, 0);
  const X87Extended one = Make(0, kBias, kInteger), minus_one = Make(1, kBias, kInteger);
  const X87Extended three = Make(0, kBias + 1, kInteger | kQuiet);
  const X87Extended infinity = Make(0, 0x7FFF, kInteger),
                    minus_infinity = Make(1, 0x7FFF, kInteger);
  const X87Extended quiet_small = Make(0, 0x7FFF, kInteger | kQuiet | 1);
  const X87Extended quiet_large = Make(1, 0x7FFF, kInteger | kQuiet | 0x5000);
  const X87Extended quiet_large_positive = Make(0, 0x7FFF, kInteger | kQuiet | 0x5000);
  const X87Extended signalling_small = Make(0, 0x7FFF, kInteger | 3);
  const X87Extended signalling_large = Make(1, 0x7FFF, kInteger | 0x7000);
  const X87Extended largest = Make(0, 0x7FFE, ~std::uint64_t{0});
  const X87Extended smallest_normal = Make(0, 1, kInteger);
  const X87Extended smallest_denormal = Make(0, 0, 1), largest_denormal = Make(0, 0, kInteger - 1);
  const X87Extended half = Make(0, kBias - 1, kInteger), two = Make(0, kBias + 1, kInteger);
  const X87Extended one_and_an_ulp = Make(0, kBias, kInteger | 1);
  const X87Extended float_max = X87Extended(std::numeric_limits<float>::max());
  const X87Extended float_denormal = X87Extended(std::numeric_limits<float>::denorm_min());
  const std::vector<X87Extended> values = {
      zero,
      minus_zero,
      one,
      minus_one,
      three,
      infinity,
      minus_infinity,
      quiet_small,
      quiet_large,
      quiet_large_positive,
      signalling_small,
      signalling_large,
      largest,
      smallest_normal,
      smallest_denormal,
      largest_denormal,
      half,
      two,
      one_and_an_ulp,
      float_max,
      float_denormal,
      // halfway between float neighbours, above and below
      Make(0, kBias, kInteger | (std::uint64_t{1} << 39)),
      Make(0, kBias, kInteger | (std::uint64_t{3} << 39)),
      Make(0, kBias - 150, kInteger),
      Make(0, kBias - 150, kInteger | 1),
      Make(1, kBias + 127, ~std::uint64_t{0}),
  };
  // Every pair: inf - inf, 0 * inf, 0 / 0 and inf / inf are invalid, x / 0
  // is an infinity, the signs of zero sums and products, the NaN the x87
  // picks, overflow to infinity, denormal results and their rounding.
  for (const X87Extended a : values) {
    for (const X87Extended b : values) {
      Agrees(
          "+", a, b, [](X87Extended x, X87Extended y) { return x + y; },
          [](long double x, long double y) { return x + y; });
      Agrees(
          "-", a, b, [](X87Extended x, X87Extended y) { return x - y; },
          [](long double x, long double y) { return x - y; });
      Agrees(
          "*", a, b, [](X87Extended x, X87Extended y) { return x * y; },
          [](long double x, long double y) { return x * y; });
      Agrees(
          "/", a, b, [](X87Extended x, X87Extended y) { return x / y; },
          [](long double x, long double y) { return x / y; });
    }
    EXPECT_EQ(bits(static_cast<float>(a)), bits(static_cast<float>(ToNative(a)))) << Hex(a);
  }
}

TEST(x87_extended_form, invalid_operations_give_the_real_indefinite) {
  // Independent of the hardware: the encoding the x87 manuals give.
  const X87Extended infinity = X87Extended(std::numeric_limits<float>::infinity());
  const X87Extended zero = X87Extended(0.0f);
  for (const X87Extended nan :
       {infinity - infinity, zero * infinity, zero / zero, infinity / infinity}) {
    EXPECT_EQ(nan.sign_exponent(), 0xFFFF);
    EXPECT_EQ(nan.significand(), 0xC000000000000000u);
    EXPECT_EQ(bits(static_cast<float>(nan)), 0xFFC00000u);
  }
}

TEST(x87_extended_form, sums_carry_64_bits) {
  // 1 + 2^-63 is exact in the x87 format (not in double or binary32); one
  // more halving is a tie that rounds to even, back to 1.
  const X87Extended one(1.0f);
  const X87Extended tiny(std::ldexp(1.0f, -63));
  EXPECT_EQ((one + tiny).significand(), 0x8000000000000001u);
  EXPECT_EQ((one + tiny * X87Extended(0.5f)).significand(), 0x8000000000000000u);
  EXPECT_EQ(((one + tiny) - one).sign_exponent(), kBias - 63);
}

}  // namespace
}  // namespace quelltor
