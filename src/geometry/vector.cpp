#include "geometry/vector.hpp"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>

// The results are defined by float roundings with the arithmetic between
// them in the x87 extended format; another long double, or float arithmetic
// carried in excess precision (-mfpmath=387), would give other bits.
static_assert(std::numeric_limits<long double>::digits == 64,
              "the geometry needs the 80-bit x87 long double (64-bit significand)");
static_assert(FLT_EVAL_METHOD == 0,
              "the geometry needs float arithmetic evaluated in float (SSE, not -mfpmath=387)");

namespace quelltor {
namespace {

using Wide = long double;

// 1 + Extra rounded to float: 0x3F800347.
constexpr float kClampBound = 1.0f + Extra;

// Squared length of the float-rounded differences a - b, summed in extended
// precision in the order x, y, z and rounded once.
float squared_side(const std::vector<float>& a, const std::vector<float>& b) {
  const float dx = static_cast<float>(Wide{a[0]} - b[0]);
  const float dy = static_cast<float>(Wide{a[1]} - b[1]);
  const float dz = static_cast<float>(Wide{a[2]} - b[2]);
  return static_cast<float>(Wide{dx} * dx + Wide{dy} * dy + Wide{dz} * dz);
}

}  // namespace

float dist(const std::vector<float>& first, const std::vector<float>& second) {
  return dist(first.data(), second.data());
}

float dist(const float* first, const float* second) {
  const Wide dx = Wide{second[0]} - first[0];
  const Wide dy = Wide{second[1]} - first[1];
  const Wide dz = Wide{second[2]} - first[2];
  // The running sum is rounded to float after every term.
  float sum = static_cast<float>(dx * dx);
  sum = static_cast<float>(sum + dy * dy);
  sum = static_cast<float>(sum + dz * dz);
  return std::sqrt(sum);
}

float CosineAtVertex(const std::vector<float>& first,
                     const std::vector<float>& vertex,
                     const std::vector<float>& third) {
  const float a = squared_side(first, vertex);
  const float b = squared_side(vertex, third);
  const float c = squared_side(third, first);
  const float numerator = static_cast<float>(Wide{a} + b - c);
  // One root of the product, not the product of two roots.
  const float root = std::sqrt(static_cast<float>(Wide{a} * b));
  return static_cast<float>(numerator / (2 * Wide{root}));
}

bool ClampCosine(float& cosine) {
  // A cosine exactly at the bound is clamped as well: the caller wants an
  // angle, and the bound is within the tolerance it stands for.
  if (cosine > 1.0f && cosine <= kClampBound) {
    cosine = 1.0f;
  } else if (cosine < -1.0f && cosine >= -kClampBound) {
    cosine = -1.0f;
  } else if (cosine > kClampBound || cosine < -kClampBound) {
    return false;
  }
  return true;
}

VertexAngle AngleAtVertex(const std::vector<float>& first,
                          const std::vector<float>& vertex,
                          const std::vector<float>& third) {
  float cosine = CosineAtVertex(first, vertex, third);
  if (!ClampCosine(cosine)) return {cosine, true};
  return {std::acos(cosine), false};
}

void FatalAngleError() {
  std::cout << "Error, float Points2Angle()\n";
  std::cout.flush();
  std::exit(1);
}

float Points2Angle(const std::vector<float>& first,
                   const std::vector<float>& vertex,
                   const std::vector<float>& third) {
  const VertexAngle angle = AngleAtVertex(first, vertex, third);
  if (angle.out_of_tolerance) FatalAngleError();
  return angle.radians;
}

}  // namespace quelltor
