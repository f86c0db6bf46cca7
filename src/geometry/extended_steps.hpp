#pragma once
// The geometry's arithmetic, written once over the type that carries it
// between the float roundings: the library instantiates it with Extended
// (long double on x86-64), the tests also with X87Extended to compare the
// two bit for bit.
//
// Floats are rounded where the code names a float; everything between is in
// Wide. The order of operations is part of the result: do not reassociate.

#include <cmath>

#include <quelltor/geometry/vector.hpp>

#include "numeric/arc_cosine.hpp"

namespace quelltor::steps {

/// Squared length of the differences a - b, each rounded to float, summed in
/// extended precision in the order x, y, z and rounded once.
///
/// A float subtraction rounds a - b correctly; so does the extended one
/// followed by a rounding to float, since rounding first to 64 bits and then
/// to 24 is innocuous for one operation on floats (64 >= 2 * 24 + 2). The
/// same holds below for the product a * b and the quotient, whose extended
/// forms round to exactly what the float operations give. Only the sums of
/// several terms need the extended arithmetic itself.
template <typename Wide>
float SquaredSide(const float* a, const float* b) {
  const float dx = a[0] - b[0];
  const float dy = a[1] - b[1];
  const float dz = a[2] - b[2];
  return static_cast<float>(Wide{dx} * dx + Wide{dy} * dy + Wide{dz} * dz);
}

/// dist: the differences in extended precision, the running sum of their
/// squares rounded to float after every term, the float root.
template <typename Wide>
float Distance(const float* first, const float* second) {
  const Wide dx = Wide{second[0]} - first[0];
  const Wide dy = Wide{second[1]} - first[1];
  const Wide dz = Wide{second[2]} - first[2];
  float sum = static_cast<float>(dx * dx);
  sum = static_cast<float>(sum + dy * dy);
  sum = static_cast<float>(sum + dz * dz);
  return std::sqrt(sum);
}

/// The law of cosines on the three squared sides, before any clamping.
template <typename Wide>
float Cosine(const float* first, const float* vertex, const float* third) {
  const float a = SquaredSide<Wide>(first, vertex);
  const float b = SquaredSide<Wide>(vertex, third);
  const float c = SquaredSide<Wide>(third, first);
  const float numerator = static_cast<float>(Wide{a} + b - c);
  // One root of the product, not the product of two roots. 2 * root is
  // exact: root is at most the root of the largest float.
  const float root = std::sqrt(a * b);
  return numerator / (2.0f * root);
}

/// The cosine clamped by ClampCosine, and its arc cosine.
template <typename Wide>
VertexAngle Angle(const float* first, const float* vertex, const float* third) {
  float cosine = Cosine<Wide>(first, vertex, third);
  if (!ClampCosine(cosine)) return {cosine, true};
  return {ArcCosine(cosine), false};
}

/// (to - from) / length for each axis, each quotient rounded to float.
template <typename Wide>
void UnitTowards(const float* from, const float* to, float length, float out[3]) {
  for (int axis = 0; axis < 3; ++axis) {
    out[axis] = static_cast<float>((Wide{to[axis]} - from[axis]) / length);
  }
}

/// pl_h: the hydrogen one unit from N on the bisector of C-N-CA.
template <typename Wide>
void PlaceHydrogen(const float* previous_c, const float* n, const float* ca, float* hydrogen) {
  const float to_c = Distance<Wide>(previous_c, n);
  const float to_ca = Distance<Wide>(ca, n);
  float u1[3];
  float u2[3];
  UnitTowards<Wide>(previous_c, n, to_c, u1);
  UnitTowards<Wide>(ca, n, to_ca, u2);
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  // The sum, the quotient and the last sum are single operations on floats:
  // the float operations round them exactly as the extended ones followed
  // by a rounding to float do (64 >= 2 * 24 + 2 makes the double rounding
  // innocuous).
  float bisector[3];
  for (int axis = 0; axis < 3; ++axis) bisector[axis] = u1[axis] + u2[axis];
  const float length = Distance<Wide>(origin, bisector);
  for (int axis = 0; axis < 3; ++axis) hydrogen[axis] = n[axis] + bisector[axis] / length;
}

}  // namespace quelltor::steps
