#pragma once
// Distances and angles between atoms, in single precision.
//
// Coordinates, results and the named intermediates are rounded to float; the
// arithmetic between those rounding points is carried in the x87 80-bit
// extended format (long double on x86-64, an exact software form where long
// double is another format). The order of operations is part of the result:
// do not reassociate.

#include <vector>

namespace quelltor {

/// One unit in the last place below the float nearest pi (0x40490FDA).
inline constexpr float PI = 3.1415926f;
/// Tolerance of the cosine clamp (0x38D1B717).
inline constexpr float Extra = 0.0001f;

/// Euclidean distance between two coordinate triples; symmetric to the bit.
float dist(const std::vector<float>& first, const std::vector<float>& second);
/// The same on two arrays of three floats.
float dist(const float* first, const float* second);

/// The cosine of the angle first-vertex-third by the law of cosines, before
/// any clamping; NaN when a side adjacent to the vertex has length zero.
float CosineAtVertex(const std::vector<float>& first, const std::vector<float>& vertex,
                     const std::vector<float>& third);

/// The same on three arrays of three floats.
float CosineAtVertex(const float* first, const float* vertex, const float* third);

/// Brings a computed cosine within 1 + Extra of +-1 back to +-1. False when
/// it lies further out; NaN passes unchanged.
bool ClampCosine(float& cosine);

/// The angle first-vertex-third in radians, 0 to pi, or NaN.
struct VertexAngle {
  float radians;
  bool out_of_tolerance;  ///< the cosine was beyond the clamp's tolerance
};
VertexAngle AngleAtVertex(const std::vector<float>& first, const std::vector<float>& vertex,
                          const std::vector<float>& third);
/// The same on three arrays of three floats.
VertexAngle AngleAtVertex(const float* first, const float* vertex, const float* third);

/// Prints "Error, float Points2Angle()" and ends the process with status 1.
[[noreturn]] void FatalAngleError();

/// AngleAtVertex; a cosine beyond the tolerance is fatal (FatalAngleError).
float Points2Angle(const std::vector<float>& first, const std::vector<float>& vertex,
                   const std::vector<float>& third);

}  // namespace quelltor
