#pragma once
// Valid UTF-8, told apart from stray bytes the same way in every report.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quelltor {

/// The length of the valid UTF-8 sequence at the start of the non-empty
/// `bytes`, with its code point in `code`, or 0 when none starts there: the
/// well-formed sequences only, no overlong forms, no surrogates, nothing above
/// U+10FFFF.
inline std::size_t DecodeUtf8(std::string_view bytes, char32_t& code) {
  const auto byte = [&bytes](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  char32_t lowest = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1Fu, lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0Fu, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07u, lowest = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (byte(k) & 0x3Fu);
  }
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace quelltor
