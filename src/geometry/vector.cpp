#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>

#include <quelltor/geometry/vector.hpp>

// The results are defined by float roundings with the arithmetic between
// them in the x87 extended format; another long double, or float arithmetic
// carried in excess precision (-mfpmath=387), would give other bits.
#ifndef QUELLTOR_INEXACT_LONG_DOUBLE
static_assert(std::numeric_limits<long double>::digits == 64,
              "the geometry needs the 80-bit x87 long double (64-bit significand)");
#endif
// QUELLTOR_INEXACT_LONG_DOUBLE: the page's WebAssembly module, whose long
// double is binary128, builds until the exact extended form reaches it, and
// may differ from the tool in rare last bits meanwhile.
static_assert(FLT_EVAL_METHOD == 0,
              "the geometry needs float arithmetic evaluated in float (SSE, not -mfpmath=387)");

namespace quelltor {
namespace {

using Wide = long double;

// 1 + Extra rounded to float: 0x3F800347.
constexpr float kClampBound = 1.0f + Extra;

// Squared length of the differences a - b, each rounded to float, summed in
// extended precision in the order x, y, z and rounded once.
//
// A float subtraction rounds a - b correctly; so does the extended one
// followed by a rounding to float, since rounding first to 64 bits and then
// to 24 is innocuous for one operation on floats (64 >= 2 * 24 + 2). The
// same holds below for the product a * b and the quotient, whose extended
// forms round to exactly what the float operations give. Only the sums of
// several terms need the extended arithmetic itself.
float squared_side(const float* a, const float* b) {
  const float dx = a[0] - b[0];
  const float dy = a[1] - b[1];
  const float dz = a[2] - b[2];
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

float CosineAtVertex(const std::vector<float>& first, const std::vector<float>& vertex,
                     const std::vector<float>& third) {
  return CosineAtVertex(first.data(), vertex.data(), third.data());
}

float CosineAtVertex(const float* first, const float* vertex, const float* third) {
  const float a = squared_side(first, vertex);
  const float b = squared_side(vertex, third);
  const float c = squared_side(third, first);
  const float numerator = static_cast<float>(Wide{a} + b - c);
  // One root of the product, not the product of two roots. 2 * root is
  // exact: root is at most the root of the largest float.
  const float root = std::sqrt(a * b);
  return numerator / (2.0f * root);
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

VertexAngle AngleAtVertex(const std::vector<float>& first, const std::vector<float>& vertex,
                          const std::vector<float>& third) {
  return AngleAtVertex(first.data(), vertex.data(), third.data());
}

VertexAngle AngleAtVertex(const float* first, const float* vertex, const float* third) {
  float cosine = CosineAtVertex(first, vertex, third);
  if (!ClampCosine(cosine)) return {cosine, true};
  return {std::acos(cosine), false};
}

void FatalAngleError() {
  std::cout << "Error, float Points2Angle()\n";
  std::cout.flush();
  std::exit(1);
}

float Points2Angle(const std::vector<float>& first, const std::vector<float>& vertex,
                   const std::vector<float>& third) {
  const VertexAngle angle = AngleAtVertex(first, vertex, third);
  if (angle.out_of_tolerance) FatalAngleError();
  return angle.radians;
}

}  // namespace quelltor
