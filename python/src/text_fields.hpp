#pragma once
// Text fields of numpy arrays: the file's bytes as Latin-1 code points.
//
// A byte of a name becomes the code point of the same value, so every byte a
// file holds survives, and str.encode("latin-1") gives the bytes back. numpy
// keeps its fixed-width unicode ('U') as 4-byte code points padded with
// zeros, which is what these write and read.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quelltor::python {

/// Writes `text` into a 'U' field of `width` code points at `out`, cut at
/// the width and padded with zeros.
inline void WriteText(char* out, std::size_t width, std::string_view text) {
  for (std::size_t k = 0; k < width; ++k) {
    const std::uint32_t code = k < text.size() ? static_cast<unsigned char>(text[k]) : 0;
    std::memcpy(out + 4 * k, &code, 4);
  }
}

/// A one-character identifier (chain, insertion code): a blank is the empty
/// string, as in the tab-separated output.
inline void WriteCharacter(char* out, char c) {
  WriteText(out, 1, c == ' ' ? std::string_view() : std::string_view(&c, 1));
}

/// One entry of a numpy text array (kind 'U', 4-byte code points, or kind
/// 'S', bytes), without its trailing zeros.
class TextColumn {
 public:
  TextColumn(const char* data, std::size_t itemsize, bool unicode)
      : data_(data), itemsize_(itemsize), unicode_(unicode) {}

  /// Entry `row` as bytes. False when it holds a code point above 255.
  bool Get(std::size_t row, std::string& out) const {
    out.clear();
    const char* item = data_ + row * itemsize_;
    if (!unicode_) {
      std::size_t length = itemsize_;
      while (length > 0 && item[length - 1] == '\0') --length;
      out.assign(item, length);
      return true;
    }
    std::size_t length = itemsize_ / 4;
    while (length > 0 && CodeAt(item, length - 1) == 0) --length;
    for (std::size_t k = 0; k < length; ++k) {
      const std::uint32_t code = CodeAt(item, k);
      if (code > 255) return false;
      out.push_back(static_cast<char>(code));
    }
    return true;
  }

 private:
  static std::uint32_t CodeAt(const char* item, std::size_t k) {
    std::uint32_t code;
    std::memcpy(&code, item + 4 * k, 4);
    return code;
  }

  const char* data_;
  std::size_t itemsize_;
  bool unicode_;
};

}  // namespace quelltor::python
