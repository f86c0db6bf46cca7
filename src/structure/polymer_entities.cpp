/*
 * Classifies residue names and entity types, and gathers a bounded set of ids that records whether
 * one had to be left out.
 */
#include "structure/polymer_entities.hpp"

#include "structure/cif_tokenizer.hpp"

namespace quelltor {

bool IsStandardResidue(std::string_view name) {
  switch (name.size()) {
    case 1:
      return std::string_view("ACGUIN").find(name[0]) != std::string_view::npos;
    case 2:
      // "DA" and "DT" pass but "DU" does not, while a lone "U" passes and a lone "T" does not.
      return name[0] == 'D' && std::string_view("ACGTIN").find(name[1]) != std::string_view::npos;
    case 3: {
      static constexpr std::string_view kNames[] = {
          "ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "ILE", "LEU", "LYS",
          "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL", "SEC", "PYL", "UNK"};
      for (const std::string_view known : kNames)
        if (name == known) return true;
      return false;
    }
    default:
      return false;
  }
}

void PolymerEntities::add(std::string_view id) {
  // Checked before the limits, so repeating a stored id in a full set does not clear complete_.
  if (contains(id)) return;
  if (id.size() > kMaxIdSize || ids_.size() == kMaxIds) {
    complete_ = false;
    return;
  }
  ids_.emplace(id);
}

bool IsPolymerType(std::string_view type) { return EqualsIgnoringCase(type, "polymer"); }

}  // namespace quelltor
