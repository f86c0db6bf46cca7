/*
 * Grows an atom list ahead of a threaded read, turning exhausted memory or an impossible size into
 * false.
 */
#include "structure/chunked_read.hpp"

#include <stdexcept>

#include "structure/huge_pages.hpp"

namespace quelltor {

bool ReserveRecordRoom(AtomList& atoms, std::uint64_t most) {
  // Subtracting here keeps the sum below from overflowing for a huge `most`.
  if (most > atoms.max_size() - atoms.size()) return false;
  if (atoms.capacity() - atoms.size() >= most) return true;
  try {
    atoms.reserve(atoms.size() + static_cast<std::size_t>(most));
    AdviseHugePages(atoms.data(), atoms.capacity() * sizeof(ResUnit));
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

}  // namespace quelltor
