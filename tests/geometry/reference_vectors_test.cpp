// The geometry against an independent exact model of its arithmetic.
//
// tests/data/geometry_reference.txt holds cases computed with rational
// arithmetic and explicit binary32 / x87-extended roundings by
// tools/geometry_reference.py (which also checks that file is what it
// generates). Every result here must match it bit for bit: a compiler that
// narrows, reassociates or fuses an expression shows up as a mismatch.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <quelltor/geometry/hydrogen.hpp>
#include <quelltor/geometry/vector.hpp>

#include "support/reference_cases.hpp"
#include "support/test_support.hpp"

namespace quelltor {
namespace {

using test::bits;
using test::from_bits;
using test::ReferenceCase;
using V = std::vector<float>;

bool is_nan_bits(std::uint32_t b) { return (b & 0x7F800000u) == 0x7F800000u && (b & 0x7FFFFFu); }

/// Equal bits, or both NaN (a NaN's payload and sign are not part of the
/// result).
bool same_result(float actual, std::uint32_t expected) {
  return is_nan_bits(expected) ? std::isnan(actual) : bits(actual) == expected;
}

std::string hex(std::uint32_t b) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", b);
  return text;
}

std::string describe(const ReferenceCase& c) {
  std::string out = "line " + std::to_string(c.line) + " (" + c.tag + ") points";
  for (const V* p : {&c.p0, &c.p1, &c.p2}) {
    for (float v : *p) out += " " + hex(bits(v));
  }
  return out;
}

/// Collects mismatches and reports the first few in full, so that a broken
/// build does not print thousands of lines.
class Mismatches {
 public:
  void check(const ReferenceCase& c, const char* what, float actual, std::uint32_t expected) {
    if (same_result(actual, expected)) return;
    if (++count_ <= 20) {
      ADD_FAILURE() << what << " at " << describe(c) << ": got " << hex(bits(actual))
                    << ", the reference says " << hex(expected);
    }
  }
  ~Mismatches() { EXPECT_EQ(count_, 0) << "mismatches in total"; }

 private:
  int count_ = 0;
};

TEST(reference_vectors, file_covers_every_kind_of_case) {
  // A truncated or half-regenerated file must not pass quietly.
  std::set<std::string> tags, clamps;
  for (const ReferenceCase& c : test::reference_cases()) {
    tags.insert(c.tag);
    clamps.insert(c.clamp);
  }
  for (const char* tag : {"example", "protein", "backbone", "wide", "huge", "subnormal",
                          "collinear", "coincident", "bound", "order", "precision"}) {
    EXPECT_EQ(tags.count(tag), 1u) << tag;
  }
  EXPECT_EQ(clamps, (std::set<std::string>{"keep", "to+1", "to-1", "fatal"}));
}

TEST(reference_vectors, dist_matches_in_both_argument_orders) {
  Mismatches bad;
  for (const ReferenceCase& c : test::reference_cases()) {
    bad.check(c, "dist(p0, p1)", dist(c.p0, c.p1), c.dist01);
    bad.check(c, "dist(p1, p0)", dist(c.p1, c.p0), c.dist01);
    bad.check(c, "dist(p1, p2)", dist(c.p1, c.p2), c.dist12);
    bad.check(c, "dist(p2, p1)", dist(c.p2, c.p1), c.dist12);
    bad.check(c, "dist(p2, p0)", dist(c.p2, c.p0), c.dist20);
    bad.check(c, "dist(p0, p2)", dist(c.p0, c.p2), c.dist20);
  }
}

TEST(reference_vectors, cosine_matches_with_the_ends_either_way) {
  Mismatches bad;
  for (const ReferenceCase& c : test::reference_cases()) {
    bad.check(c, "CosineAtVertex(p0, p1, p2)", CosineAtVertex(c.p0, c.p1, c.p2), c.cosine);
    bad.check(c, "CosineAtVertex(p2, p1, p0)", CosineAtVertex(c.p2, c.p1, c.p0), c.cosine);
  }
}

TEST(reference_vectors, pl_h_matches) {
  Mismatches bad;
  for (const ReferenceCase& c : test::reference_cases()) {
    V h(3, 12345.0f);
    EXPECT_EQ(pl_h(c.p0, c.p1, c.p2, h), 1);
    bad.check(c, "pl_h x", h[0], c.hydrogen[0]);
    bad.check(c, "pl_h y", h[1], c.hydrogen[1]);
    bad.check(c, "pl_h z", h[2], c.hydrogen[2]);
  }
}

// The clamp applied to the reference cosine, and the whole angle on the
// points: a cosine within the tolerance beyond +-1 becomes +-1 (the bound
// itself included), one further out is out of tolerance, anything else and
// NaN pass unchanged into acos.
TEST(reference_vectors, clamp_and_angle_follow_the_table) {
  Mismatches bad;
  for (const ReferenceCase& c : test::reference_cases()) {
    const float reference = from_bits(c.cosine);
    float clamped = reference;
    const bool within = ClampCosine(clamped);
    EXPECT_EQ(within, c.clamp != "fatal") << describe(c);
    std::uint32_t expected_cosine = c.cosine;
    if (c.clamp == "to+1") expected_cosine = bits(1.0f);
    if (c.clamp == "to-1") expected_cosine = bits(-1.0f);
    if (within) bad.check(c, "ClampCosine", clamped, expected_cosine);

    const VertexAngle angle = AngleAtVertex(c.p0, c.p1, c.p2);
    EXPECT_EQ(angle.out_of_tolerance, c.clamp == "fatal") << describe(c);
    if (!angle.out_of_tolerance && within) {
      bad.check(c, "AngleAtVertex", angle.radians, bits(std::acos(from_bits(expected_cosine))));
    }
  }
}

TEST(reference_vectors, bound_cases_sit_exactly_on_the_bound) {
  // The generator searched for cosines of exactly +-(1 + Extra); they must
  // be clamped, not fatal.
  int found = 0;
  for (const ReferenceCase& c : test::reference_cases()) {
    if (c.tag != "bound") continue;
    ++found;
    EXPECT_EQ(std::fabs(from_bits(c.cosine)), 1.0f + Extra) << describe(c);
    EXPECT_NE(c.clamp, "fatal") << describe(c);
  }
  EXPECT_GE(found, 2);
}

TEST(reference_vectors_death, a_fatal_cosine_ends_the_process) {
  // One finite and one infinite out-of-tolerance cosine from the file.
  const ReferenceCase* finite = nullptr;
  const ReferenceCase* infinite = nullptr;
  for (const ReferenceCase& c : test::reference_cases()) {
    if (c.clamp != "fatal") continue;
    const bool is_inf = std::isinf(from_bits(c.cosine));
    if (is_inf && !infinite) infinite = &c;
    if (!is_inf && !finite) finite = &c;
  }
  ASSERT_NE(finite, nullptr);
  ASSERT_NE(infinite, nullptr);
  for (const ReferenceCase* c : {finite, infinite}) {
    EXPECT_EXIT(Points2Angle(c->p0, c->p1, c->p2), testing::ExitedWithCode(1), "") << describe(*c);
  }
}

}  // namespace
}  // namespace quelltor
