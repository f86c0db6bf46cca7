#include "report/xml_text.hpp"

#include <cstdint>
#include <cstdio>

#include "report/utf8.hpp"

namespace quelltor {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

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
      length = DecodeUtf8(bytes.substr(at), code);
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
