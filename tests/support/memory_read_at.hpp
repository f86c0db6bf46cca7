#pragma once
// Bytes in memory behind a ReadAt, failing where a test or fuzz target says,
// for the readers that take their input at offsets.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "input/read_at.hpp"

namespace quelltor::test {

/// The bytes (which must outlive the result), failing from `fail_at` on: a
/// read that reaches it hands out the bytes before it, and one that starts
/// there fails, as a bad block does.
inline ReadAt MemoryReadAt(std::string_view bytes, std::uint64_t fail_at = UINT64_MAX) {
  return [bytes, fail_at](char* buffer, std::size_t capacity, std::uint64_t offset) {
    if (offset >= fail_at) return std::ptrdiff_t{-1};
    const std::uint64_t end = std::min<std::uint64_t>(bytes.size(), fail_at);
    if (offset >= end) return std::ptrdiff_t{0};
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, end - offset));
    std::memcpy(buffer, bytes.data() + offset, n);
    return static_cast<std::ptrdiff_t>(n);
  };
}

}  // namespace quelltor::test
