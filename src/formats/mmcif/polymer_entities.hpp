#pragma once
// What the PDB format writes as ATOM records: the standard residues of
// polymers. An _atom_site loop without group_PDB leaves that to the reader.

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace quelltor {

/// True for the residues that a polymer's ATOM records hold: the twenty amino
/// acids, SEC, PYL, UNK and the nucleotides A C G U I N DA DC DG DT DI DN,
/// in any case, since the dictionary types label_comp_id as a
/// case-insensitive code (ucode).
bool IsStandardResidue(std::string_view name);

/// The ids of the _entity rows whose type is polymer. Memory stays bounded
/// whatever the _entity loop holds: only polymer ids are kept, at most
/// kMaxIds of them and each of at most kMaxIdSize bytes; an id beyond either
/// bound is dropped and makes the set incomplete.
class PolymerEntities {
 public:
  static constexpr std::size_t kMaxIdSize = 64;
  static constexpr std::size_t kMaxIds = std::size_t{1} << 14;

  /// Adds the id of a polymer entity.
  void add(std::string_view id);
  bool contains(std::string_view id) const { return ids_.find(id) != ids_.end(); }
  /// False once an id was dropped: then an id not found may be a polymer's.
  bool complete() const { return complete_; }

 private:
  std::set<std::string, std::less<>> ids_;
  bool complete_ = true;
};

/// True for the value of _entity.type that makes an entity a polymer:
/// "polymer", in any case, since the dictionary types the item as a
/// case-insensitive code (ucode).
bool IsPolymerType(std::string_view type);

}  // namespace quelltor
