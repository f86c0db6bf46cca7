/*
 * Matches residue names against a fixed list and gathers entity ids into a bounded set; letter
 * case is ignored in names and types, but not in ids.
 */
#include "formats/mmcif/polymer_entities.hpp"

#include "text/ascii_case.hpp"

namespace quelltor {

bool IsStandardResidue(std::string_view name) {
  // No listed name is longer than three letters, so this loses no match and keeps the loop's
  // writes inside upper.
  if (name.empty() || name.size() > 3) return false;
  char upper[3];
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const std::string_view upper_name(upper, name.size());
  static constexpr std::string_view kNames[] = {
      "ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "ILE", "LEU", "LYS",
      "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL", "SEC", "PYL", "UNK", "A",
      "C",   "G",   "U",   "I",   "N",   "DA",  "DC",  "DG",  "DT",  "DI",  "DN"};
  for (const std::string_view standard : kNames)
    if (upper_name == standard) return true;
  return false;
}

void PolymerEntities::add(std::string_view id) {
  // Tested before the bounds, so repeating a held id leaves complete_ unchanged even when the set
  // is full.
  if (contains(id)) return;
  if (id.size() > kMaxIdSize || ids_.size() == kMaxIds) {
    complete_ = false;
    return;
  }
  ids_.emplace(id);
}

bool IsPolymerType(std::string_view type) { return EqualsIgnoringCase(type, "polymer"); }

}  // namespace quelltor
