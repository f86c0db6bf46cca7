#pragma once
// The _atom_site loop of a PDBx/mmCIF file as the readers take it: which
// column holds which field of a record, and how a row's values make one.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include <quelltor/structure/res_unit.hpp>

#include "formats/mmcif/cif_loop_line.hpp"
#include "formats/mmcif/polymer_entities.hpp"

namespace quelltor {

/// The values of an _atom_site row that make a ResUnit, and without a
/// group_PDB column the two that decide whether the row is an ATOM row.
enum AtomSiteField : int {
  kGroup,
  kSeq,
  kInsCode,
  kChain,
  kComp,
  kAtom,
  kX,
  kY,
  kZ,
  kModel,
  kAltLoc,
  kEntity,
  kLabelComp,
  kFieldCount
};
/// The fields a record is made of come first.
inline constexpr int kRecordFields = kEntity;

inline constexpr std::string_view kAtomSite = "_atom_site.";
inline constexpr std::size_t kNoColumn = std::numeric_limits<std::size_t>::max();

/// The header of the _atom_site loop: which column holds which field.
class AtomSiteColumns {
 public:
  AtomSiteColumns();

  /// The loop's next tag; `whole` when `tag` is all of it.
  void add(std::string_view tag, bool whole);

  /// Fixes the field of every column; the name of a required column that is
  /// missing, or null. The alternate location is read only where asked for.
  const char* resolve(bool alt_locs = false);

  std::size_t count() const { return count_; }
  int field_of(std::size_t column) const { return field_of_[column]; }
  std::size_t column_of(int field) const { return column_[field]; }
  bool present(int field) const { return present_[field]; }
  /// The field whose value a field takes: itself, or the field read from the
  /// same column.
  int source_of(int field) const { return twin_[field] >= 0 ? twin_[field] : field; }
  bool has_group() const { return has_group_; }
  /// For each column (once resolved), the field it is read into or -1.
  const std::vector<int>& fields_by_column() const { return field_of_; }

 private:
  std::size_t count_ = 0;
  std::size_t preferred_[kFieldCount];
  std::size_t fallback_[kFieldCount];
  bool present_[kFieldCount] = {};
  std::size_t column_[kFieldCount] = {};  // resolved, kNoColumn where absent
  int twin_[kFieldCount];
  bool has_group_ = false;
  std::vector<int> field_of_;
};

/// One value of a field as a record takes it; an absent column gives an
/// empty value that is not null.
struct FieldValue {
  std::string_view text;
  bool null = false;

  bool has() const { return !null && !text.empty(); }
  /// The first character, or a blank for a null or empty value, as the
  /// one-character columns of a PDB file hold it.
  char first_char() const { return has() ? text[0] : ' '; }
  /// atoi of the whole value; 0 for a null.
  std::int32_t sequence_number() const;
  /// atof of the whole value, rounded to float; NaN for a null.
  float coordinate() const;
};

using RowFields = FieldValue[kRecordFields];

/// The value of `field` in a row whose values LoopLineSplitter put into
/// slots by field (columns.fields_by_column()).
inline FieldValue FieldOf(const AtomSiteColumns& columns, const LoopValue* slots, int field) {
  if (!columns.present(field)) return FieldValue{};
  const LoopValue& value = slots[columns.source_of(field)];
  return FieldValue{value.text, value.is_null()};
}

/// Sets every member of `record` from a row's fields.
void SetRecord(const RowFields& row, ResUnit& record);

/// The model number of a row whose model field is `model`: without the
/// column, or where it holds no number, the atom is in model 1.
inline std::int32_t ModelNumber(const FieldValue& model) {
  return model.has() ? model.sequence_number() : 1;
}

/// True when strtod reads all of `text` as a number.
bool IsNumber(std::string_view text);

/// Whether a row's group_PDB shows that the values have slipped against the
/// columns: a number where ATOM or HETATM belongs (the neighbouring columns,
/// id before and the model number after, are numbers). Every row from there
/// on would be read from the wrong columns.
inline bool IsSlippedGroup(const FieldValue& group) { return !group.null && IsNumber(group.text); }

/// Which rows are ATOM rows: with a group_PDB column those whose group is
/// ATOM; without, a standard residue of a polymer (IsStandardResidue of the
/// residue, by label_comp_id or else auth_comp_id), where an entity that
/// _entity does not list as a polymer is none, and every entity counts when
/// _entity gave no types or the row names none.
class AtomRowRule {
 public:
  AtomRowRule(bool has_group, bool entities_known, const PolymerEntities* polymers)
      : has_group_(has_group), entities_known_(entities_known), polymers_(polymers) {}

  bool has_group() const { return has_group_; }
  bool is_atom(const FieldValue& group) const { return !group.null && group.text == "ATOM"; }
  bool is_atom(const FieldValue& entity, const FieldValue& residue) const;

 private:
  bool has_group_;
  bool entities_known_;
  const PolymerEntities* polymers_;
};

}  // namespace quelltor
