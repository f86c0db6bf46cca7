#pragma once
// Room in a list for the records of an input, reserved before they come:
// the list is then never copied to grow, and worker threads can build the
// records in place.

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>

#include "platform/huge_pages.hpp"

namespace quelltor {

/// The most records that `text_bytes` bytes of text can hold where every
/// record takes at least `least_record_bytes` bytes of it, plus one.
inline std::uint64_t RecordsIn(std::uint64_t text_bytes, std::uint64_t least_record_bytes) {
  return text_bytes / least_record_bytes + 1;
}

/// Makes room in `list` (a std::vector) for `most` more entries, backed by
/// huge pages (AdviseHugePages); false where that much is not to be had,
/// and the list is as it was.
template <class List>
bool ReserveRoom(List& list, std::uint64_t most) {
  if (most > list.max_size() - list.size()) return false;
  if (list.capacity() - list.size() >= most) return true;
  try {
    list.reserve(list.size() + static_cast<std::size_t>(most));
    AdviseHugePages(list.data(), list.capacity() * sizeof(typename List::value_type));
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

}  // namespace quelltor
