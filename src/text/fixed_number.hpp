#pragma once
// A double in fixed notation, exactly as printf's "%.*f" writes it.

#include <charconv>
#include <cstdio>

namespace quelltor {

/// Writes `value` with `decimals` decimals into [first, last), as printf's
/// "%.*f" in the C locale writes it, and returns the end of what it wrote.
/// The room must hold the whole text (and, where printf writes it, a NUL
/// behind it).
inline char* WriteFixed(char* first, char* last, double value, int decimals) {
#if defined(__cpp_lib_to_chars)
  // to_chars with a precision writes what printf writes, without a locale.
  return std::to_chars(first, last, value, std::chars_format::fixed, decimals).ptr;
#else
  // A standard library without the floating-point to_chars (the libc++ of
  // the WebAssembly build): printf itself, in the C locale there.
  const int written = std::snprintf(first, static_cast<std::size_t>(last - first), "%.*f",
                                    decimals, value);
  return written < 0 ? first : first + written;
#endif
}

}  // namespace quelltor
