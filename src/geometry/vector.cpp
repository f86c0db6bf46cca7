#include <cfloat>
#include <cstdlib>
#include <iostream>

#include <quelltor/geometry/vector.hpp>

#include "geometry/extended_steps.hpp"
#include "numeric/extended.hpp"

// Float arithmetic carried in excess precision (-mfpmath=387) would round
// the named floats elsewhere and give other bits.
static_assert(FLT_EVAL_METHOD == 0,
              "the geometry needs float arithmetic evaluated in float (SSE, not -mfpmath=387)");

namespace quelltor {
namespace {

// 1 + Extra rounded to float: 0x3F800347.
constexpr float kClampBound = 1.0f + Extra;

}  // namespace

float dist(const std::vector<float>& first, const std::vector<float>& second) {
  return dist(first.data(), second.data());
}

float dist(const float* first, const float* second) {
  return steps::Distance<Extended>(first, second);
}

float CosineAtVertex(const std::vector<float>& first, const std::vector<float>& vertex,
                     const std::vector<float>& third) {
  return CosineAtVertex(first.data(), vertex.data(), third.data());
}

float CosineAtVertex(const float* first, const float* vertex, const float* third) {
  return steps::Cosine<Extended>(first, vertex, third);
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
  return steps::Angle<Extended>(first, vertex, third);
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
