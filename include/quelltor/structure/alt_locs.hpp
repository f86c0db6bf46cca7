#pragma once
// The alternate location of every atom, kept beside the atom list.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quelltor {

/// Atom `atom` is of alternate location `alt_loc` (PDB column 17, mmCIF
/// label_alt_id), a letter or another character other than a blank.
struct AltLocMark {
  std::int32_t atom;
  char alt_loc;
  friend bool operator==(const AltLocMark& a, const AltLocMark& b) {
    return a.atom == b.atom && a.alt_loc == b.alt_loc;
  }
};

/// The atoms that name an alternate location, in ascending atom order: most
/// atoms name none, and a file without alternate locations costs nothing.
/// Every atom not listed has a blank.
using AltLocs = std::vector<AltLocMark>;

/// The alternate location of atom `atom`: its mark, or a blank.
char AltLocOf(const AltLocs& marks, std::size_t atom);

/// One alternate location per atom, for `atom_count` atoms.
std::vector<char> ExpandAltLocs(const AltLocs& marks, std::size_t atom_count);

}  // namespace quelltor
