#pragma once
// The geometry's arithmetic, written once over the type that carries it
// between the float roundings: the library instantiates it with Extended
// (long double on x86-64), the tests also with X87Extended to compare the
// two bit for bit.
//
// Floats are rounded where the code names a float; everything between is in
// Wide. The order of operations is part of the result: do not reassociate.
//
// With the software X87Extended each step is first tried in double (see
// numeric/exact_double.hpp): where all of its operations are exact there,
// its value is the exact one in either format. That settles nearly every
// step on a structure's coordinates; the others take the extended form.

#include <cmath>
#include <type_traits>

#include <quelltor/geometry/vector.hpp>

#include "numeric/arc_cosine.hpp"
#include "numeric/exact_double.hpp"
#include "numeric/x87_extended.hpp"

namespace quelltor::steps {

/// Whether the steps try double before Wide: only where Wide is the
/// software type (the hardware's extended arithmetic is as fast as double).
template <typename Wide>
inline constexpr bool kTriesDouble = std::is_same_v<Wide, X87Extended>;

// The steps below in double, each true when every operation was exact and
// the result is the extended form's; false leaves the result unset.
namespace in_double {

/// SquaredSide's sum of the squares of three float differences.
inline bool SumOfSquares(float dx, float dy, float dz, float& out) {
  double x, y, z, xy, xyz;
  if (!exact::Multiply(dx, dx, x) || !exact::Multiply(dy, dy, y) || !exact::Multiply(dz, dz, z) ||
      !exact::Add(x, y, xy) || !exact::Add(xy, z, xyz))
    return false;
  out = static_cast<float>(xyz);
  return true;
}

/// Distance's differences, squares and sums, before the root.
inline bool DistanceSum(const float* first, const float* second, float& out) {
  double d[3];
  for (int axis = 0; axis < 3; ++axis)
    if (!exact::Add(second[axis], -double{first[axis]}, d[axis])) return false;
  double square;
  if (!exact::Multiply(d[0], d[0], square)) return false;
  float sum = static_cast<float>(square);
  for (int axis = 1; axis < 3; ++axis) {
    double total;
    if (!exact::Multiply(d[axis], d[axis], square) || !exact::Add(sum, square, total)) return false;
    sum = static_cast<float>(total);
  }
  out = sum;
  return true;
}

/// Cosine's numerator, a + b - c.
inline bool Numerator(float a, float b, float c, float& out) {
  double ab, abc;
  if (!exact::Add(a, b, ab) || !exact::Add(ab, -double{c}, abc)) return false;
  out = static_cast<float>(abc);
  return true;
}

/// One axis of UnitTowards, (to - from) / length.
inline bool UnitAxis(float from, float to, float length, float& out) {
  double d;
  return exact::Add(to, -double{from}, d) && exact::DivideToFloat(d, length, out);
}

}  // namespace in_double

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
  if constexpr (kTriesDouble<Wide>) {
    float out;
    if (in_double::SumOfSquares(dx, dy, dz, out)) return out;
  }
  return static_cast<float>(Wide{dx} * dx + Wide{dy} * dy + Wide{dz} * dz);
}

/// dist: the differences in extended precision, the running sum of their
/// squares rounded to float after every term, the float root.
template <typename Wide>
float Distance(const float* first, const float* second) {
  if constexpr (kTriesDouble<Wide>) {
    float sum;
    if (in_double::DistanceSum(first, second, sum)) return std::sqrt(sum);
  }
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
  float numerator;
  if (!kTriesDouble<Wide> || !in_double::Numerator(a, b, c, numerator))
    numerator = static_cast<float>(Wide{a} + b - c);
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
    if (kTriesDouble<Wide> && in_double::UnitAxis(from[axis], to[axis], length, out[axis]))
      continue;
    out[axis] = static_cast<float>((Wide{to[axis]} - from[axis]) / length);
  }
}

/// pl_h from the distance `to_c` of C and N already taken.
template <typename Wide>
void PlaceHydrogenAt(const float* previous_c, const float* n, const float* ca, float to_c,
                     float* hydrogen) {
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

/// pl_h: the hydrogen one unit from N on the bisector of C-N-CA.
template <typename Wide>
void PlaceHydrogen(const float* previous_c, const float* n, const float* ca, float* hydrogen) {
  PlaceHydrogenAt<Wide>(previous_c, n, ca, Distance<Wide>(previous_c, n), hydrogen);
}

/// PlaceHydrogen where C and N lie at most `longest` apart; false, and no
/// hydrogen, where they do not (or their distance is not a number).
template <typename Wide>
bool PlaceBondedHydrogen(const float* previous_c, const float* n, const float* ca, float longest,
                         float* hydrogen) {
  const float to_c = Distance<Wide>(previous_c, n);
  if (!(to_c <= longest)) return false;
  PlaceHydrogenAt<Wide>(previous_c, n, ca, to_c, hydrogen);
  return true;
}

}  // namespace quelltor::steps
