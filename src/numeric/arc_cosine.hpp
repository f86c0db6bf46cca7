#pragma once
// The arc cosine of the bond angle, the same to the bit wherever the library
// is built: the C library's acosf where that is glibc's, as the tool has it,
// and glibc's own algorithm elsewhere (the WebAssembly C library, musl,
// rounds some angles otherwise).

#include <cmath>
#include <cstdint>
#include <cstring>

namespace quelltor {

/// acosf as glibc computes it: the single-precision form of fdlibm's acos
/// (e_acosf.c), float operations only, each rounded as written.
///
/// Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved.
/// Developed at SunPro, a Sun Microsystems, Inc. business. Permission to
/// use, copy, modify, and distribute this software is freely granted,
/// provided that this notice is preserved.
/// (Conversion to float by Ian Lance Taylor, Cygnus Support.)
inline float FdlibmAcosf(float x) {
  constexpr float one = 1.0000000000e+00f;     // 0x3F800000
  constexpr float pi = 3.1415925026e+00f;      // 0x40490fda
  constexpr float pio2_hi = 1.5707962513e+00f;  // 0x3fc90fda
  constexpr float pio2_lo = 7.5497894159e-08f;  // 0x33a22168
  constexpr float pS0 = 1.6666667163e-01f;      // 0x3e2aaaab
  constexpr float pS1 = -3.2556581497e-01f;     // 0xbea6b090
  constexpr float pS2 = 2.0121252537e-01f;      // 0x3e4e0aa8
  constexpr float pS3 = -4.0055535734e-02f;     // 0xbd241146
  constexpr float pS4 = 7.9153501429e-04f;      // 0x3a4f7f04
  constexpr float pS5 = 3.4793309169e-05f;      // 0x3811ef08
  constexpr float qS1 = -2.4033949375e+00f;     // 0xc019d139
  constexpr float qS2 = 2.0209457874e+00f;      // 0x4001572d
  constexpr float qS3 = -6.8828397989e-01f;     // 0xbf303361
  constexpr float qS4 = 7.7038154006e-02f;      // 0x3d9dc62e
  std::int32_t hx;
  std::memcpy(&hx, &x, sizeof hx);
  const std::int32_t ix = hx & 0x7fffffff;
  if (ix == 0x3f800000) {  // |x| == 1
    if (hx > 0) return 0.0f;
    return pi + 2.0f * pio2_lo;
  }
  if (ix > 0x3f800000) return (x - x) / (x - x);  // |x| > 1: NaN
  auto ratio = [&](float z) {
    const float p = z * (pS0 + z * (pS1 + z * (pS2 + z * (pS3 + z * (pS4 + z * pS5)))));
    const float q = one + z * (qS1 + z * (qS2 + z * (qS3 + z * qS4)));
    return p / q;
  };
  if (ix < 0x3f000000) {                           // |x| < 0.5
    if (ix <= 0x23000000) return pio2_hi + pio2_lo;  // |x| < 2**-57
    const float r = ratio(x * x);
    return pio2_hi - (x - (pio2_lo - x * r));
  }
  if (hx < 0) {  // x < -0.5
    const float z = (one + x) * 0.5f;
    const float s = std::sqrt(z);
    const float r = ratio(z);
    const float w = r * s - pio2_lo;
    return pi - 2.0f * (s + w);
  }
  // x > 0.5
  const float z = (one - x) * 0.5f;
  const float s = std::sqrt(z);
  float df = s;
  std::int32_t idf;
  std::memcpy(&idf, &df, sizeof idf);
  idf &= static_cast<std::int32_t>(0xfffff000);
  std::memcpy(&df, &idf, sizeof df);
  const float c = (z - df * df) / (s + df);
  const float r = ratio(z);
  const float w = r * s + c;
  return 2.0f * (df + w);
}

/// The arc cosine the geometry takes of a clamped cosine.
inline float ArcCosine(float cosine) {
#if defined(__GLIBC__)
  return std::acos(cosine);
#else
  return FdlibmAcosf(cosine);
#endif
}

}  // namespace quelltor
