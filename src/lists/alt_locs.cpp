/*
 * Looks up one atom's mark, or spreads sparse marks over an array with a blank for each unmarked
 * atom. The lookup is a binary search and needs marks in ascending atom order; the expansion does
 * not.
 */
#include <algorithm>

#include <quelltor/structure/alt_locs.hpp>

namespace quelltor {

char AltLocOf(const AltLocs& marks, std::size_t atom) {
  const auto at =
      std::lower_bound(marks.begin(), marks.end(), atom, [](const AltLocMark& mark, std::size_t a) {
        return static_cast<std::size_t>(mark.atom) < a;
      });
  return at != marks.end() && static_cast<std::size_t>(at->atom) == atom ? at->alt_loc : ' ';
}

std::vector<char> ExpandAltLocs(const AltLocs& marks, std::size_t atom_count) {
  std::vector<char> out(atom_count, ' ');
  for (const AltLocMark& mark : marks) {
    // Marks outside [0, atom_count) are dropped; of duplicates, the last wins.
    if (mark.atom >= 0 && static_cast<std::size_t>(mark.atom) < atom_count)
      out[static_cast<std::size_t>(mark.atom)] = mark.alt_loc;
  }
  return out;
}

}  // namespace quelltor
