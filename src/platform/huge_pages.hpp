#pragma once
// A hint that a large block of memory be backed by transparent huge pages,
// and room in a list that takes it.

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>

namespace quelltor {

/// Asks the system to back the whole 2 MiB pages inside [data, data + bytes)
/// with huge pages when they are first touched. Only a hint: where the system
/// has none, or the block holds no whole huge page, nothing changes but the
/// speed. The contents and the block's owner are unaffected.
void AdviseHugePages(const void* data, std::size_t bytes);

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
