#pragma once
// Fields without the blanks that pad them.

#include <cstddef>
#include <string_view>

namespace quelltor {

/// `text` without its leading and trailing blanks (the space character
/// only: a tab or another byte is part of the field).
inline std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace quelltor
