/*
 * Checks the single-precision distance and angle functions, largely by exact bit patterns, so that
 * a change in a single rounding step shows up. Worked points come first; random points from fixed
 * seeds then test symmetry and compare CosineAtVertex with reference_cosine, a plain long double
 * computation. The clamp is tested at the edges of its tolerance. Last, the kFault points take a
 * cosine past that tolerance: AngleAtVertex flags it, while Points2Angle ends the process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <quelltor/geometry/search.hpp>
#include <quelltor/geometry/vector.hpp>

#include "support/test_support.hpp"

namespace quelltor {
namespace {

using test::bits;
using V = std::vector<float>;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(constants, have_their_exact_values) {
  EXPECT_EQ(bits(PI), 0x40490FDAu);
  EXPECT_EQ(bits(Extra), 0x38D1B717u);
  // Floats just above 1 lie 2^-23 apart, so 0.0001 is 838.86 steps and rounds to 839, which is
  // 0x347.
  EXPECT_EQ(bits(1.0f + Extra), 0x3F800347u);
  EXPECT_EQ(kBondAngleThreshold, 2.0943929073343277);
  EXPECT_EQ(kBondDistanceCutoff, 3.0f);
}

TEST(dist, examples) {
  EXPECT_EQ(dist(V{0, 0, 0}, V{3, 4, 0}), 5.0f);
  EXPECT_EQ(dist(V{1.5f, -2, 7}, V{1.5f, -2, 7}), 0.0f);
  EXPECT_TRUE(std::isnan(dist(V{kNaN, 0, 0}, V{0, 0, 0})));
}

TEST(dist, is_symmetric_to_the_bit) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coord(-200.0f, 200.0f);
  for (int k = 0; k < 100000; ++k) {
    const V p{coord(rng), coord(rng), coord(rng)};
    const V q{coord(rng), coord(rng), coord(rng)};
    ASSERT_EQ(bits(dist(p, q)), bits(dist(q, p)));
  }
}

TEST(points2angle, examples) {
  EXPECT_EQ(bits(Points2Angle(V{1, 0, 0}, V{0, 0, 0}, V{0, 1, 0})), 0x3FC90FDBu);
  EXPECT_EQ(bits(Points2Angle(V{1, 0, 0}, V{0, 0, 0}, V{-1, 0, 0})), 0x40490FDBu);
  // PI ends in FDA, one step below the nearest float to pi (FDB), so a straight angle compares
  // greater than PI.
  EXPECT_GT(Points2Angle(V{1, 0, 0}, V{0, 0, 0}, V{-1, 0, 0}), PI);
  EXPECT_EQ(Points2Angle(V{1, 2, 3}, V{0, 0, 0}, V{1, 2, 3}), 0.0f);
  EXPECT_EQ(CosineAtVertex(V{1, 2, 3}, V{0, 0, 0}, V{1, 2, 3}), 1.0f);
}

TEST(points2angle, degenerate_sides_give_nan_without_a_message) {
  testing::internal::CaptureStdout();
  // With first equal to vertex the squared sides are 0, 18 and 18: the numerator 0 + 18 - 18 and
  // the root are both 0, and 0 / 0 is NaN.
  EXPECT_TRUE(std::isnan(Points2Angle(V{1, 1, 1}, V{1, 1, 1}, V{0, 5, 0})));
  EXPECT_TRUE(std::isnan(Points2Angle(V{0, 5, 0}, V{1, 1, 1}, V{1, 1, 1})));
  EXPECT_TRUE(std::isnan(Points2Angle(V{kNaN, 0, 0}, V{0, 0, 0}, V{0, 1, 0})));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(points2angle, swapping_the_ends_gives_the_same_bits) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> coord(-50.0f, 50.0f);
  for (int k = 0; k < 100000; ++k) {
    const V a{coord(rng), coord(rng), coord(rng)};
    const V v{coord(rng), coord(rng), coord(rng)};
    const V c{coord(rng), coord(rng), coord(rng)};
    ASSERT_EQ(bits(CosineAtVertex(a, v, c)), bits(CosineAtVertex(c, v, a)));
  }
}

// The cosine in the most straightforward form of its arithmetic: every
// intermediate in extended precision, rounded to float where named.
float reference_cosine(const V& first, const V& vertex, const V& third) {
  using Wide = long double;
  // Returns the squared distance; the law of cosines below needs no roots of single sides. For a
  // right angle with unit sides, a = 1, b = 1 and c = 2 give a numerator of 0.
  auto side = [](const V& p, const V& q) {
    const float dx = static_cast<float>(Wide{p[0]} - q[0]);
    const float dy = static_cast<float>(Wide{p[1]} - q[1]);
    const float dz = static_cast<float>(Wide{p[2]} - q[2]);
    return static_cast<float>(Wide{dx} * dx + Wide{dy} * dy + Wide{dz} * dz);
  };
  const float a = side(first, vertex);
  const float b = side(vertex, third);
  const float c = side(third, first);
  const float numerator = static_cast<float>(Wide{a} + b - c);
  // The product is rounded to float before the root, so it can overflow to infinity or underflow
  // to zero here, and the tested function must do the same.
  const float root = std::sqrt(static_cast<float>(Wide{a} * b));
  return static_cast<float>(numerator / (2 * Wide{root}));
}

TEST(cosine_at_vertex, equals_the_extended_form_to_the_bit) {
  std::mt19937 rng(99);
  // Coordinates of every magnitude, sign and kind, so that differences,
  // products and quotients overflow, underflow, cancel and round at ties.
  auto any_float = [&rng]() -> float {
    switch (rng() % 8) {
      case 0:
        return test::from_bits(static_cast<std::uint32_t>(rng()));  // any bits at all
      case 1:
        // An integer from -1024 to 1023 times 2^-160 to 2^139: few significant bits, with both
        // ends running past the float range.
        return std::ldexp(static_cast<float>(rng() % 2048) - 1024,
                          static_cast<int>(rng() % 300) - 160);
      case 2:
        // Multiples of 1/8 from -125 to 125 are exact in float, so differences can cancel
        // completely.
        return static_cast<float>(static_cast<int>(rng() % 2001) - 1000) / 8;
      default:
        return std::uniform_real_distribution<float>(-200.0f, 200.0f)(rng);
    }
  };
  long compared = 0;
  for (int k = 0; k < 2000000; ++k) {
    const V vertex{any_float(), any_float(), any_float()};
    V first{any_float(), any_float(), any_float()};
    V third{any_float(), any_float(), any_float()};
    if (k % 4 == 1) {
      // Near-collinear and nearly coinciding points, where the cosine leaves
      // the clamp's tolerance.
      for (int a = 0; a < 3; ++a) {
        first[a] = vertex[a] + (first[a] - vertex[a]) * 1e-3f;
        // first[a] has already been moved, so third lands on the opposite side of vertex, at 2^-20
        // to 2^19 times that small offset.
        third[a] = vertex[a] -
                   (first[a] - vertex[a]) * std::ldexp(1.0f, static_cast<int>(rng() % 40) - 20);
      }
    }
    const float fast = CosineAtVertex(first, vertex, third);
    const float slow = reference_cosine(first, vertex, third);
    ++compared;
    // Comparing bits lets equal NaN patterns pass, which == would reject, and tells -0 from +0.
    ASSERT_EQ(bits(fast), bits(slow))
        << "vertex " << vertex[0] << " " << vertex[1] << " " << vertex[2];
  }
  EXPECT_EQ(compared, 2000000);
}

TEST(clamp_cosine, table) {
  const float bound = 1.0f + Extra;
  struct Case {
    float in;
    bool ok;
    float out;
  };
  const std::vector<Case> cases = {
      {0.5f, true, 0.5f},
      {1.0f, true, 1.0f},
      {-1.0f, true, -1.0f},
      {1.00005f, true, 1.0f},
      {-1.00005f, true, -1.0f},
      {bound, true, 1.0f},
      {-bound, true, -1.0f},
      {std::nextafter(bound, 2.0f), false, 0},
      {1.0002f, false, 0},
      {-1.0002f, false, 0},
      {std::numeric_limits<float>::infinity(), false, 0},
  };
  for (const Case& c : cases) {
    float k = c.in;
    EXPECT_EQ(ClampCosine(k), c.ok) << c.in;
    // For a rejected cosine only the return value is checked; the 0 in the out column says nothing
    // about k.
    if (c.ok) {
      EXPECT_EQ(k, c.out) << c.in;
    }
  }
  float nan = kNaN;
  // NaN counts as within tolerance and passes through, which is why degenerate points yield a NaN
  // angle instead of ending the process.
  EXPECT_TRUE(ClampCosine(nan));
  EXPECT_TRUE(std::isnan(nan));
}

TEST(clamp_cosine, clamped_cosines_give_zero_and_pi) {
  // The angle of a clamped cosine: acos(1) and acos(-1) in single precision.
  EXPECT_EQ(std::acos(1.0f), 0.0f);
  EXPECT_EQ(bits(std::acos(-1.0f)), 0x40490FDBu);
}

// H at the origin, N 81 away, O 0.001 beyond H on the line: the rounded
// sides make the cosine -1.00029, beyond the tolerance.
const V kFaultN{81.0f, 100.25f, 100.0f};
const V kFaultH{100.0f, 100.0f, 100.0f};
const V kFaultO{100.001f, 100.0f, 100.0f};

TEST(points2angle, out_of_tolerance_cosine_is_reported) {
  // The squared side from N to O is about 361.1, where floats lie 2^-15 (about 0.00003) apart,
  // while the numerator is only about -0.038. Rounding that side alone moves the cosine from
  // -0.99991 to -1.00029.
  const float k = CosineAtVertex(kFaultN, kFaultH, kFaultO);
  EXPECT_LT(k, -(1.0f + Extra));
  EXPECT_TRUE(AngleAtVertex(kFaultN, kFaultH, kFaultO).out_of_tolerance);
}

TEST(points2angle_death, out_of_tolerance_cosine_ends_the_process) {
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program
  // itself.
  EXPECT_EXIT(Points2Angle(kFaultN, kFaultH, kFaultO), testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace quelltor
