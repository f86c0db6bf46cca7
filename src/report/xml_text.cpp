#include "report/xml_text.hpp"

#include <cstdint>
#include <cstdio>

namespace quelltor {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The length of the valid UTF-8 sequence at `at` and its code point, or 0:
// no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t DecodeUtf8(std::string_view bytes, std::size_t at, char32_t& code) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[at + k]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  char32_t lowest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1Fu, lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0Fu, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07u, lowest = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() - at < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (byte(k) & 0x3Fu);
  }
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// What stands for a character XML 1.0 forbids (even as a reference) or that
// shows as nothing: the replacement character. The C0 controls and DEL are
// written in caret notation before they get here.
char32_t Visible(char32_t code) {
  if (code < 0x20 || (code >= 0x7F && code <= 0x9F) || (code >= 0xD800 && code <= 0xDFFF) ||
      code == 0xFFFE || code == 0xFFFF || code > 0x10FFFF)
    return kReplacement;
  return code;
}

}  // namespace

std::u32string DisplayText(std::string_view bytes) {
  std::u32string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const auto byte = static_cast<std::uint8_t>(bytes[at]);
    char32_t code = byte;
    std::size_t length = 1;
    if (byte >= 0x80) {
      length = DecodeUtf8(bytes, at, code);
      // A stray byte: read as Latin-1, the likeliest meaning in old files.
      if (length == 0) code = byte, length = 1;
    }
    if (code < 0x20 || code == 0x7F) {
      // Caret notation, as cat -v shows them: ^A, ^I, ^?. It renders in
      // every font, unlike the Control Pictures block.
      text.push_back(U'^');
      text.push_back(code == 0x7F ? U'?' : U'@' + code);
    } else {
      text.push_back(Visible(code));
    }
    at += length;
  }
  return text;
}

std::string XmlEscaped(const std::u32string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t original : text) {
    const char32_t c = Visible(original);
    switch (c) {
      case U'&':
        out += "&amp;";
        break;
      case U'<':
        out += "&lt;";
        break;
      case U'>':
        out += "&gt;";
        break;
      case U'"':
        out += "&quot;";
        break;
      case U'\'':
        out += "&#39;";
        break;
      default:
        if (c < 0x7F) {
          out.push_back(static_cast<char>(c));
        } else {
          char reference[16];
          std::snprintf(reference, sizeof reference, "&#x%X;", static_cast<unsigned>(c));
          out += reference;
        }
    }
  }
  return out;
}

std::string XmlEscaped(std::string_view bytes) { return XmlEscaped(DisplayText(bytes)); }

}  // namespace quelltor
