#pragma once
// Room in a list of records that worker threads fill in place.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include <quelltor/structure/res_unit.hpp>

namespace quelltor {

/// A default record, built in its place in a list by
/// `list.emplace_back(BlankRecord{})`. Default initialisation sets the
/// members alone; resize's value initialisation clears every byte of each
/// record first, which takes twice as long.
struct BlankRecord {
  operator ResUnit() const {
    ResUnit record;
    return record;
  }
};

/// Asks the system for the pages of `count` records at `first` (room that a
/// list has reserved) before they are written, so that worker threads share
/// the work of the page faults. A hint: where the system does not know it,
/// nothing changes but the speed. The contents stay as they are.
inline void PrefaultRecords(ResUnit* first, std::size_t count) {
#ifdef MADV_POPULATE_WRITE
  if (count == 0) return;
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(first) & ~(page - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(first + count);
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  static_cast<void>(first);
  static_cast<void>(count);
#endif
}

}  // namespace quelltor
