#pragma once
// The type that carries the geometry's arithmetic between its float
// roundings: long double where that is the x87 80-bit format (x86-64), its
// exact software form elsewhere (binary128 long double on WebAssembly would
// round differently).

#include <limits>
#include <type_traits>

#include "numeric/x87_extended.hpp"

namespace quelltor {

inline constexpr bool kLongDoubleIsX87 = std::numeric_limits<long double>::digits == 64 &&
                                         std::numeric_limits<long double>::min_exponent == -16381 &&
                                         std::numeric_limits<long double>::max_exponent == 16384;

using Extended = std::conditional_t<kLongDoubleIsX87, long double, X87Extended>;

}  // namespace quelltor
