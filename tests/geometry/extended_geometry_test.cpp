// The geometry computed once with long double (the x87 type here) and once
// with the software X87Extended, which WebAssembly builds use: every result
// must have the same bits, NaN included.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>

#include <quelltor/geometry/vector.hpp>

#include "support/test_support.hpp"
#include "geometry/extended_steps.hpp"
#include "numeric/extended.hpp"
#include "numeric/x87_extended.hpp"
#include "support/reference_cases.hpp"

namespace quelltor {
namespace {

using test::bits;
using test::from_bits;

/// Three points P0, P1, P2, nine floats.
struct Triangle {
  float p[3][3];
};

/// Everything the geometry gives on a triangle, as bit patterns.
struct Results {
  std::uint32_t dist[3];      ///< P0-P1, P1-P2, P2-P0
  std::uint32_t cosine;       ///< at P1, before the clamp
  bool within;                ///< ClampCosine's decision
  std::uint32_t clamped;      ///< the cosine after ClampCosine
  std::uint32_t radians;      ///< the angle at P1
  bool out_of_tolerance;      ///< the angle's report
  std::uint32_t hydrogen[3];  ///< pl_h(C = P0, N = P1, CA = P2)
};

template <typename Wide>
Results Evaluate(const Triangle& t) {
  Results r{};
  r.dist[0] = bits(steps::Distance<Wide>(t.p[0], t.p[1]));
  r.dist[1] = bits(steps::Distance<Wide>(t.p[1], t.p[2]));
  r.dist[2] = bits(steps::Distance<Wide>(t.p[2], t.p[0]));
  float cosine = steps::Cosine<Wide>(t.p[0], t.p[1], t.p[2]);
  r.cosine = bits(cosine);
  r.within = ClampCosine(cosine);
  r.clamped = bits(cosine);
  const VertexAngle angle = steps::Angle<Wide>(t.p[0], t.p[1], t.p[2]);
  r.radians = bits(angle.radians);
  r.out_of_tolerance = angle.out_of_tolerance;
  float h[3];
  steps::PlaceHydrogen<Wide>(t.p[0], t.p[1], t.p[2], h);
  for (int a = 0; a < 3; ++a) r.hydrogen[a] = bits(h[a]);
  return r;
}

bool IsNaN(std::uint32_t b) { return (b & 0x7F800000u) == 0x7F800000u && (b & 0x7FFFFFu) != 0; }

/// Equal bits, or both NaN. Which NaN comes out of a float operation on two
/// NaN operands is the compiler's choice of operand order (SSE returns the
/// first), not the arithmetic's; the extended operations' own NaN rules are
/// checked bit for bit in x87_extended_test.cpp.
bool SameBits(std::uint32_t a, std::uint32_t b) { return a == b || (IsNaN(a) && IsNaN(b)); }

bool SameResults(const Results& x, const Results& y) {
  return SameBits(x.dist[0], y.dist[0]) && SameBits(x.dist[1], y.dist[1]) &&
         SameBits(x.dist[2], y.dist[2]) && SameBits(x.cosine, y.cosine) && x.within == y.within &&
         SameBits(x.clamped, y.clamped) && SameBits(x.radians, y.radians) &&
         x.out_of_tolerance == y.out_of_tolerance && SameBits(x.hydrogen[0], y.hydrogen[0]) &&
         SameBits(x.hydrogen[1], y.hydrogen[1]) && SameBits(x.hydrogen[2], y.hydrogen[2]);
}

std::string Describe(const Triangle& t) {
  std::string out = "points";
  for (const auto& point : t.p) {
    for (float v : point) {
      char text[12];
      std::snprintf(text, sizeof text, " %08X", bits(v));
      out += text;
    }
  }
  return out;
}

/// Both forms on t; false after reporting a difference.
bool Agree(const Triangle& t) {
  const Results native = Evaluate<long double>(t);
  const Results soft = Evaluate<X87Extended>(t);
  if (SameResults(native, soft)) return true;
  ADD_FAILURE() << "long double and X87Extended differ on " << Describe(t) << ": cosine "
                << std::hex << native.cosine << " / " << soft.cosine << ", pl_h x "
                << native.hydrogen[0] << " / " << soft.hydrogen[0];
  return false;
}

/// Where the computed cosine fell, for the coverage of the clamp's edges.
class CosineRegions {
 public:
  void add(const Triangle& t) {
    const float k = steps::Cosine<long double>(t.p[0], t.p[1], t.p[2]);
    const float bound = 1.0f + Extra;
    const float m = std::fabs(k);
    if (m == 1.0f) ++at_one_[k < 0];
    if (m > 1.0f && m <= bound) ++clamped_[k < 0];
    if (m > bound) ++beyond_[k < 0];
    // Within 16 float steps (1.9e-6) of the bound on either side.
    if (std::fabs(m - bound) <= 16 * std::ldexp(1.0f, -23)) ++near_bound_[k < 0];
  }
  void expect_every_region(int at_least) const {
    for (int negative = 0; negative < 2; ++negative) {
      const char* side = negative ? "-" : "+";
      EXPECT_GE(at_one_[negative], at_least) << side << "1 exactly";
      EXPECT_GE(clamped_[negative], at_least) << "between " << side << "1 and the bound";
      EXPECT_GE(beyond_[negative], at_least) << "beyond " << side << "(1 + Extra)";
      EXPECT_GE(near_bound_[negative], at_least) << "close to " << side << "(1 + Extra)";
    }
  }

 private:
  long at_one_[2] = {0, 0}, clamped_[2] = {0, 0}, beyond_[2] = {0, 0}, near_bound_[2] = {0, 0};
};

class extended_geometry : public testing::Test {
 protected:
  void SetUp() override {
    if (!kLongDoubleIsX87) GTEST_SKIP() << "long double is not the x87 type here";
  }
  std::mt19937_64 rng_{31};

  long uniform(long low, long high) {
    return low + static_cast<long>(rng_() % static_cast<std::uint64_t>(high - low + 1));
  }
};

/// A PDB coordinate, "%8.3f", as the reader reads it: the decimal text of
/// `thousandths` / 1000 rounded to float.
float PdbCoordinate(long thousandths) {
  // The float nearest m / 1000 is the float of the double nearest it (see
  // ThousandthsValue in the reader); the test of the generator checks that.
  return static_cast<float>(static_cast<double>(thousandths) / 1000.0);
}

long ClampToPdb(long thousandths) {
  return thousandths > 999999 ? 999999 : thousandths < -999999 ? -999999 : thousandths;
}

TEST(extended_geometry_generator, pdb_coordinates_are_what_the_reader_reads) {
  std::mt19937_64 rng(8);
  for (int k = 0; k < 20000; ++k) {
    const long m = static_cast<long>(rng() % 1999999) - 999999;
    char text[16];
    std::snprintf(text, sizeof text, "%s%ld.%03ld", m < 0 ? "-" : "", std::labs(m) / 1000,
                  std::labs(m) % 1000);
    ASSERT_EQ(bits(PdbCoordinate(m)), bits(static_cast<float>(std::strtod(text, nullptr)))) << text;
  }
}

TEST_F(extended_geometry, pdb_coordinates) {
  for (int k = 0; k < 1000000; ++k) {
    long m[3][3];
    if (k % 4 == 0) {
      // Anywhere in the format's range.
      for (auto& point : m)
        for (long& v : point) v = uniform(-999999, 999999);
    } else {
      // Atoms of a chain: P0 and P2 within bonding distance of P1, now and
      // then on top of it.
      for (long& v : m[1]) v = uniform(-999999, 999999);
      for (int a = 0; a < 3; ++a) {
        m[0][a] = ClampToPdb(m[1][a] + (k % 97 == 1 ? 0 : uniform(-3000, 3000)));
        m[2][a] = ClampToPdb(m[1][a] + (k % 89 == 2 ? 0 : uniform(-3000, 3000)));
      }
    }
    Triangle t{};
    for (int p = 0; p < 3; ++p)
      for (int a = 0; a < 3; ++a) t.p[p][a] = PdbCoordinate(m[p][a]);
    ASSERT_TRUE(Agree(t)) << "case " << k;
  }
}

TEST_F(extended_geometry, arbitrary_floats) {
  auto any_float = [this]() -> float {
    switch (rng_() % 6) {
      case 0:
      case 1:  // any pattern: NaN, infinities, denormals, huge values
        return from_bits(static_cast<std::uint32_t>(rng_()));
      case 2:
        return std::ldexp(static_cast<float>(uniform(-1024, 1024)),
                          static_cast<int>(uniform(-170, 130)));
      case 3:  // eighths: exact differences and ties
        return static_cast<float>(uniform(-8000, 8000)) / 8;
      default:
        return std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(rng_);
    }
  };
  for (int k = 0; k < 1000000; ++k) {
    Triangle t{};
    for (auto& point : t.p)
      for (float& v : point) v = any_float();
    if (k % 3 == 1) {
      // P0 and P2 a few float steps from P1: differences that cancel to the
      // last bit at every magnitude.
      for (int a = 0; a < 3; ++a) {
        const std::uint32_t b = bits(t.p[1][a]);
        t.p[0][a] = from_bits(b + static_cast<std::uint32_t>(uniform(-40, 40)));
        t.p[2][a] = from_bits(b + static_cast<std::uint32_t>(uniform(-40, 40)));
      }
    }
    ASSERT_TRUE(Agree(t)) << "case " << k;
  }
}

// Nearly straight triangles: P2 a few thousandths from P1, P0 on the line
// through them, L times as far on either side of P1 (cosine near +1 or -1),
// now and then a thousandth off it. As L grows, the rounded sides put the
// cosine at +-1, between +-1 and the clamp's bound, on the bound's edge and
// beyond it.
TEST_F(extended_geometry, cosines_at_the_clamping_edge) {
  CosineRegions regions;
  const long magnitudes[] = {9999, 99999, 999000};
  for (int k = 0; k < 1000000; ++k) {
    const long magnitude = magnitudes[k % 3];
    long vertex[3], step[3];
    for (long& v : vertex) v = uniform(-magnitude, magnitude);
    do {
      for (long& e : step) e = uniform(-3, 3);
    } while (step[0] == 0 && step[1] == 0 && step[2] == 0);
    const int octave = static_cast<int>(uniform(0, 13));
    const long times = uniform(1L << octave, 2L << octave) * (k % 2 ? 1 : -1);
    Triangle t{};
    for (int a = 0; a < 3; ++a) {
      const long off = k % 5 == 0 ? uniform(-1, 1) : 0;
      t.p[1][a] = PdbCoordinate(vertex[a]);
      t.p[2][a] = PdbCoordinate(vertex[a] + step[a]);
      t.p[0][a] = PdbCoordinate(ClampToPdb(vertex[a] + times * step[a] + off));
    }
    if (k % 4 < 2) std::swap(t.p[0], t.p[2]);
    regions.add(t);
    ASSERT_TRUE(Agree(t)) << "case " << k;
  }
  regions.expect_every_region(100);
}

// The steps in double on their own: where one says it was exact, its
// result is the hardware's extended one; on a structure's coordinates they
// settle nearly every step, and on floats of every kind they defer many, so
// that the comparisons above cover both ways.
TEST_F(extended_geometry, steps_in_double_settle_most_and_defer_the_rest) {
  struct Tally {
    long tried = 0;
    long settled = 0;
    void add(bool exact) {
      ++tried;
      settled += exact ? 1 : 0;
    }
    double share() const { return static_cast<double>(settled) / static_cast<double>(tried); }
  };
  auto check = [](const Triangle& t, Tally tally[4]) {
    const float* a = t.p[0];
    const float* b = t.p[1];
    float got;
    const bool summed = steps::in_double::DistanceSum(a, b, got);
    tally[0].add(summed);
    if (summed) {
      EXPECT_EQ(bits(std::sqrt(got)), bits(steps::Distance<long double>(a, b)));
    }
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    const bool squared = steps::in_double::SumOfSquares(d[0], d[1], d[2], got);
    tally[1].add(squared);
    if (squared) {
      EXPECT_EQ(bits(got), bits(steps::SquaredSide<long double>(a, b)));
    }
    const float sides[3] = {steps::SquaredSide<long double>(a, b),
                            steps::SquaredSide<long double>(b, t.p[2]),
                            steps::SquaredSide<long double>(t.p[2], a)};
    const bool numerator = steps::in_double::Numerator(sides[0], sides[1], sides[2], got);
    tally[2].add(numerator);
    if (numerator) {
      EXPECT_EQ(bits(got),
                bits(static_cast<float>(static_cast<long double>(sides[0]) + sides[1] - sides[2])));
    }
    const float length = steps::Distance<long double>(a, b);
    for (int axis = 0; axis < 3; ++axis) {
      const bool unit = steps::in_double::UnitAxis(a[axis], b[axis], length, got);
      tally[3].add(unit);
      if (unit) {
        EXPECT_EQ(bits(got),
                  bits(static_cast<float>((static_cast<long double>(b[axis]) - a[axis]) / length)));
      }
    }
    return !testing::Test::HasFailure();
  };
  Tally near[4];
  Tally any[4];
  for (int k = 0; k < 200000; ++k) {
    // Atoms a bond or two apart anywhere in the PDB format's range.
    Triangle t{};
    for (int a = 0; a < 3; ++a) {
      const long centre = uniform(-200000, 200000);
      t.p[1][a] = PdbCoordinate(centre);
      t.p[0][a] = PdbCoordinate(centre + uniform(-3000, 3000));
      t.p[2][a] = PdbCoordinate(centre + uniform(-3000, 3000));
    }
    ASSERT_TRUE(check(t, near)) << Describe(t);
    // Any pattern (NaN, infinities, denormals, far-apart magnitudes), small
    // integers at any scale, eighths.
    for (auto& point : t.p) {
      for (float& v : point) {
        const auto kind = rng_() % 3;
        v = kind == 0   ? from_bits(static_cast<std::uint32_t>(rng_()))
            : kind == 1 ? std::ldexp(static_cast<float>(uniform(-1024, 1024)),
                                     static_cast<int>(uniform(-170, 130)))
                        : static_cast<float>(uniform(-8000, 8000)) / 8;
      }
    }
    ASSERT_TRUE(check(t, any)) << Describe(t);
  }
  const char* steps[4] = {"DistanceSum", "SumOfSquares", "Numerator", "UnitAxis"};
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE(steps[s]);
    EXPECT_GT(near[s].share(), 0.95);
    EXPECT_LT(any[s].share(), 0.9);
    EXPECT_GT(any[s].settled, 0);
  }
}

// The exact model's cases, among them cosines found to lie exactly on
// +-(1 + Extra), and NaN and infinite coordinates.
TEST_F(extended_geometry, reference_cases) {
  int compared = 0;
  for (const test::ReferenceCase& c : test::reference_cases()) {
    Triangle t{};
    for (int a = 0; a < 3; ++a) {
      t.p[0][a] = c.p0[a];
      t.p[1][a] = c.p1[a];
      t.p[2][a] = c.p2[a];
    }
    EXPECT_TRUE(Agree(t)) << "line " << c.line << " (" << c.tag << ")";
    ++compared;
  }
  EXPECT_GT(compared, 1000);
}

}  // namespace
}  // namespace quelltor
