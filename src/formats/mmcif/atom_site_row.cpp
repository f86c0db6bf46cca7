#include "formats/mmcif/atom_site_row.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>

#include "text/ascii_case.hpp"
#include "text/blank_trim.hpp"
#include "text/plain_number.hpp"

namespace quelltor {
namespace {

// Column names after "_atom_site.", lower case; the author's column first,
// the other taken only when the author's is absent.
struct FieldColumns {
  const char* preferred;
  const char* fallback;
  const char* shown;  // as the dictionary writes it, for messages
};
constexpr FieldColumns kColumns[kFieldCount] = {
    {"group_pdb", nullptr, "group_PDB"},
    {"auth_seq_id", "label_seq_id", "auth_seq_id"},
    {"pdbx_pdb_ins_code", nullptr, "pdbx_PDB_ins_code"},
    {"auth_asym_id", "label_asym_id", "auth_asym_id"},
    {"auth_comp_id", "label_comp_id", "auth_comp_id"},
    {"auth_atom_id", "label_atom_id", "auth_atom_id"},
    {"cartn_x", nullptr, "Cartn_x"},
    {"cartn_y", nullptr, "Cartn_y"},
    {"cartn_z", nullptr, "Cartn_z"},
    {"pdbx_pdb_model_num", nullptr, "pdbx_PDB_model_num"},
    {"label_alt_id", nullptr, "label_alt_id"},
    {"label_entity_id", nullptr, "label_entity_id"},
    // The residue that decides ATOM or HETATM without group_PDB: the name
    // the entity's sequence gives it.
    {"label_comp_id", "auth_comp_id", "label_comp_id"},
};

}  // namespace

AtomSiteColumns::AtomSiteColumns() {
  std::fill(std::begin(preferred_), std::end(preferred_), kNoColumn);
  std::fill(std::begin(fallback_), std::end(fallback_), kNoColumn);
  std::fill(std::begin(twin_), std::end(twin_), -1);
}

void AtomSiteColumns::add(std::string_view tag, bool whole) {
  const std::size_t column = count_++;
  if (!whole || tag.size() <= kAtomSite.size()) return;  // matches no name
  const std::string_view name = tag.substr(kAtomSite.size());
  for (int f = 0; f < kFieldCount; ++f) {
    if (EqualsIgnoringCase(name, kColumns[f].preferred) && preferred_[f] == kNoColumn)
      preferred_[f] = column;
    if (kColumns[f].fallback && EqualsIgnoringCase(name, kColumns[f].fallback) &&
        fallback_[f] == kNoColumn)
      fallback_[f] = column;
  }
}

const char* AtomSiteColumns::resolve(bool alt_locs) {
  field_of_.assign(count_, -1);
  has_group_ = preferred_[kGroup] != kNoColumn;
  for (int f = 0; f < kFieldCount; ++f) {
    std::size_t column = preferred_[f] != kNoColumn ? preferred_[f] : fallback_[f];
    // With group_PDB the row's group decides: the other two are not read.
    if (has_group_ && (f == kEntity || f == kLabelComp)) column = kNoColumn;
    if (f == kAltLoc && !alt_locs) column = kNoColumn;
    present_[f] = column != kNoColumn;
    column_[f] = column;
    if (!present_[f]) {
      if (f == kX || f == kY || f == kZ) return kColumns[f].shown;
    } else if (field_of_[column] >= 0) {
      // One column for two fields (label_comp_id when no auth_comp_id is
      // there): the field read first carries the value for both.
      twin_[f] = field_of_[column];
    } else {
      field_of_[column] = f;
    }
  }
  return nullptr;
}

std::int32_t FieldValue::sequence_number() const {
  if (null) return 0;
  std::int32_t plain = 0;
  if (text.size() <= kMaxFieldText && ParsePlainInteger(text, plain)) return plain;
  return std::atoi(std::string(text).c_str());
}

// An unknown or inapplicable coordinate is no position at all, and NaN
// keeps it out of every bond. The plain decimal forms go the exact fast way;
// it would cut a longer text, so that goes to the library whole.
float FieldValue::coordinate() const {
  if (null) return std::numeric_limits<float>::quiet_NaN();
  float thousandths;  // the archive's form
  if (ParseThousandths(text, thousandths)) return thousandths;
  double plain = 0;
  if (text.size() <= kMaxFieldText && ParsePlainDecimal(text, plain))
    return static_cast<float>(plain);
  return static_cast<float>(std::atof(std::string(text).c_str()));
}

void SetRecord(const RowFields& row, ResUnit& record) {
  if (row[kComp].has()) {
    const std::string_view name = TrimBlanks(row[kComp].text);
    record.resName.assign(name.data(), name.size());
  } else {
    record.resName.clear();
  }
  if (!row[kAtom].null) {
    record.atomName.assign(row[kAtom].text.data(), row[kAtom].text.size());
  } else {
    record.atomName.clear();
  }
  record.chainID = row[kChain].first_char();
  record.resSeq = row[kSeq].sequence_number();
  record.iCode = row[kInsCode].first_char();
  const float xyz[3] = {row[kX].coordinate(), row[kY].coordinate(), row[kZ].coordinate()};
  record.coord.assign(xyz, xyz + 3);
}

bool IsNumber(std::string_view text) {
  if (text.empty()) return false;
  const std::string whole(text);
  char* end = nullptr;
  std::strtod(whole.c_str(), &end);
  return end == whole.c_str() + whole.size();
}

bool AtomRowRule::is_atom(const FieldValue& entity, const FieldValue& residue) const {
  // Without an entity type every residue but water counts as polymer; water
  // is no standard residue, so there the residue alone decides.
  if (!residue.has() || !IsStandardResidue(TrimBlanks(residue.text))) return false;
  return !entities_known_ || !entity.has() || polymers_->contains(entity.text);
}

}  // namespace quelltor
