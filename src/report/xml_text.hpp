#pragma once
// Text from a structure file (a path, a chain identifier) made safe for an
// XML document, whatever bytes it holds.

#include <string>
#include <string_view>

namespace quelltor {

/// The characters a reader should see for `bytes`: valid UTF-8 as decoded; a
/// byte that is not part of valid UTF-8 as the Latin-1 character of that
/// value (0xA0-0xFF) or U+FFFD (0x80-0x9F); a control character (below 0x20,
/// and 0x7F), which XML 1.0 forbids even as a reference, in caret notation
/// (^A, ^I, ^?); U+FFFE, U+FFFF and the C1 controls as U+FFFD.
std::u32string DisplayText(std::string_view bytes);

/// `text` as XML character data or attribute value, in ASCII only: the five
/// markup characters as entities, every character above 0x7E as a numeric
/// reference; a character XML forbids as U+FFFD.
std::string XmlEscaped(const std::u32string& text);

/// XmlEscaped(DisplayText(bytes)).
std::string XmlEscaped(std::string_view bytes);

}  // namespace quelltor
