#pragma once
// Comparing words whatever the case of their ASCII letters: the reserved
// words and data names of CIF, and the formats' own keywords.

#include <cstddef>
#include <string_view>

namespace quelltor {

/// True when `text` begins with `word` (lower case), ignoring the case of
/// ASCII letters.
inline bool StartsWithIgnoringCase(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = text[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != word[i]) return false;
  }
  return true;
}

/// True when `text` equals `word` (lower case), ignoring the case of letters.
inline bool EqualsIgnoringCase(std::string_view text, std::string_view word) {
  return text.size() == word.size() && StartsWithIgnoringCase(text, word);
}

}  // namespace quelltor
