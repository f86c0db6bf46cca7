#include "structure/chunked_read.hpp"

#include "structure/huge_pages.hpp"

namespace quelltor {
namespace {

// Reads of a range that runs to the end of the input, whose size is not
// known, grow by this much.
constexpr std::size_t kGrowth = std::size_t{1} << 18;

}  // namespace

void LoadBytes(const ReadAt& read, std::uint64_t base, std::uint64_t limit, ChunkBytes& out) {
  out.base = base;
  std::size_t have = 0;
  out.stop = ChunkBytes::Stop::enough;
  for (;;) {
    if (base + have >= limit) break;
    // The whole range at once where it is known.
    const std::uint64_t want_end = limit == kNoEnd ? base + have + kGrowth : limit;
    const auto want = static_cast<std::size_t>(want_end - (base + have));
    if (out.bytes.size() < have + want) out.bytes.resize(have + want);
    const std::ptrdiff_t got = read(out.bytes.data() + have, want, base + have);
    if (got < 0) {
      out.stop = ChunkBytes::Stop::failed;
      break;
    }
    if (got == 0) {
      out.stop = ChunkBytes::Stop::end_of_input;
      break;
    }
    have += static_cast<std::size_t>(got);
  }
  out.bytes.resize(have);
}

bool ReserveRecordRoom(AtomList& atoms, std::uint64_t most) {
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
