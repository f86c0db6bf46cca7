#include "structure/cif_reader.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <quelltor/structure/pdb_record.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "structure/plain_number.hpp"
#include "structure/polymer_entities.hpp"
#include "structure/residue_grouping.hpp"

namespace quelltor {
namespace {

// The values of an _atom_site row that make a ResUnit, and without a
// group_PDB column the two that decide whether the row is an ATOM row.
enum Field : int {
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
  kEntity,
  kLabelComp,
  kFieldCount
};
constexpr int kRecordFields = kEntity;  // the fields a record is made of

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
    {"label_entity_id", nullptr, "label_entity_id"},
    // The residue that decides ATOM or HETATM without group_PDB: the name
    // the entity's sequence gives it.
    {"label_comp_id", "auth_comp_id", "label_comp_id"},
};
constexpr std::string_view kAtomSite = "_atom_site.";
constexpr std::size_t kNoColumn = std::numeric_limits<std::size_t>::max();

// The header of the _atom_site loop: which column holds which field.
class AtomSiteColumns {
 public:
  AtomSiteColumns() {
    std::fill(std::begin(preferred_), std::end(preferred_), kNoColumn);
    std::fill(std::begin(fallback_), std::end(fallback_), kNoColumn);
    std::fill(std::begin(twin_), std::end(twin_), -1);
  }

  void add(std::string_view tag, bool whole) {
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

  /// Fixes the field of every column; the name of a required column that is
  /// missing, or null.
  const char* resolve() {
    field_of_.assign(count_, -1);
    has_group_ = preferred_[kGroup] != kNoColumn;
    for (int f = 0; f < kFieldCount; ++f) {
      std::size_t column = preferred_[f] != kNoColumn ? preferred_[f] : fallback_[f];
      // With group_PDB the row's group decides: the other two are not read.
      if (has_group_ && (f == kEntity || f == kLabelComp)) column = kNoColumn;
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

  std::size_t count() const { return count_; }
  int field_of(std::size_t column) const { return field_of_[column]; }
  std::size_t column_of(int field) const { return column_[field]; }
  bool present(int field) const { return present_[field]; }
  /// The field whose value a field takes: itself, or the field read from the
  /// same column.
  int source_of(int field) const { return twin_[field] >= 0 ? twin_[field] : field; }
  bool has_group() const { return has_group_; }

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

// One value of a field as a record takes it; an absent column gives an
// empty value that is not null.
struct FieldValue {
  std::string_view text;
  bool null = false;

  bool has() const { return !null && !text.empty(); }
  // The first character, or a blank for a null or empty value, as the
  // one-character columns of a PDB file hold it.
  char first_char() const { return has() ? text[0] : ' '; }
  // atoi of the whole value; 0 for a null.
  std::int32_t sequence_number() const {
    if (null) return 0;
    std::int32_t plain = 0;
    if (text.size() <= kMaxFieldText && ParsePlainInteger(text, plain)) return plain;
    return std::atoi(std::string(text).c_str());
  }
  // atof of the whole value, rounded to float; an unknown or inapplicable
  // coordinate is no position at all, and NaN keeps it out of every bond.
  // The plain decimal forms go the exact fast way; it would cut a longer
  // text, so that goes to the library whole.
  float coordinate() const {
    if (null) return std::numeric_limits<float>::quiet_NaN();
    double plain = 0;
    if (text.size() <= kMaxFieldText && ParsePlainDecimal(text, plain))
      return static_cast<float>(plain);
    return static_cast<float>(std::atof(std::string(text).c_str()));
  }
};

using RowFields = FieldValue[kRecordFields];

ResUnit RecordOf(const RowFields& row) {
  ResUnit record;
  if (row[kComp].has()) record.resName = trim_view(row[kComp].text);
  if (!row[kAtom].null) record.atomName = row[kAtom].text;
  record.chainID = row[kChain].first_char();
  record.resSeq = row[kSeq].sequence_number();
  record.iCode = row[kInsCode].first_char();
  record.coord = {row[kX].coordinate(), row[kY].coordinate(), row[kZ].coordinate()};
  return record;
}

// One row's values of the fields, kept from token to token.
struct RowValues {
  std::string text[kFieldCount];
  bool null[kFieldCount] = {};
};

bool IsNullValue(std::string_view bare) {
  return bare.size() == 1 && (bare[0] == '.' || bare[0] == '?');
}

bool IsNumber(std::string_view text) {
  if (text.empty()) return false;
  const std::string whole(text);
  char* end = nullptr;
  std::strtod(whole.c_str(), &end);
  return end == whole.c_str() + whole.size();
}

// The two items of _entity that say which entities are polymers.
enum class EntityItem { none, id, type };
constexpr std::string_view kEntityCategory = "_entity.";

EntityItem EntityItemOf(std::string_view tag, bool whole) {
  if (!whole || !StartsWithIgnoringCase(tag, kEntityCategory)) return EntityItem::none;
  const std::string_view name = tag.substr(kEntityCategory.size());
  if (EqualsIgnoringCase(name, "id")) return EntityItem::id;
  if (EqualsIgnoringCase(name, "type")) return EntityItem::type;
  return EntityItem::none;
}

// What the _entity category before _atom_site says: which entities are
// polymers. Its rows come as a loop, or as single items for one entity. Only
// the polymer ids are kept, within PolymerEntities' bounds.
class EntityTypes {
 public:
  // One byte more than an id may have, so that a longer one is seen.
  static constexpr std::size_t kIdKeep = PolymerEntities::kMaxIdSize + 1;

  void start_loop() {
    id_column_ = kNoColumn;
    type_column_ = kNoColumn;
    row_polymer_ = false;  // of a row that an earlier loop left unfinished
    row_id_null_ = true;
  }
  void loop_tag(EntityItem item, std::size_t column) {
    if (item == EntityItem::id && id_column_ == kNoColumn) id_column_ = column;
    if (item == EntityItem::type && type_column_ == kNoColumn) type_column_ = column;
  }
  // At the loop's first value: whether it gives both items. Without, its
  // values say nothing of polymers and are not looked at.
  bool loop_gives_types() {
    const bool both = id_column_ != kNoColumn && type_column_ != kNoColumn;
    known_ = known_ || both;
    return both;
  }
  std::size_t keep_in_loop(std::size_t column) const { return column == id_column_ ? kIdKeep : 0; }
  void loop_value(std::size_t column, std::string_view text, bool null, bool row_ends) {
    if (column == id_column_) {
      row_id_.assign(text.data(), text.size());
      row_id_null_ = null;
    } else if (column == type_column_) {
      row_polymer_ = !null && IsPolymerType(text);
    }
    if (row_ends) {
      if (row_polymer_ && !row_id_null_) polymers_.add(row_id_);
      row_polymer_ = false;
      row_id_null_ = true;
    }
  }

  void item_value(EntityItem item, std::string_view text, bool null) {
    if (item == EntityItem::id) {
      item_id_.assign(text.data(), text.size());
      item_id_null_ = null;
      has_item_id_ = true;
    } else if (item == EntityItem::type) {
      item_polymer_ = !null && IsPolymerType(text);
      has_item_type_ = true;
    }
  }

  // At the _atom_site loop, after which nothing more is read.
  void finish() {
    if (!has_item_id_ || !has_item_type_) return;
    known_ = true;
    if (item_polymer_ && !item_id_null_) polymers_.add(item_id_);
  }

  // Whether the block gave the type of its entities (both items, as a loop
  // or as single items).
  bool known() const { return known_; }
  const PolymerEntities& polymers() const { return polymers_; }

 private:
  PolymerEntities polymers_;
  bool known_ = false;
  std::size_t id_column_ = kNoColumn;
  std::size_t type_column_ = kNoColumn;
  std::string row_id_;
  bool row_id_null_ = true;
  bool row_polymer_ = false;
  std::string item_id_;
  bool item_id_null_ = true;
  bool has_item_id_ = false;
  bool has_item_type_ = false;
  bool item_polymer_ = false;
};

class AtomSiteReader {
 public:
  AtomSiteReader(ByteSource& source, std::size_t first_line, AtomList& atoms, ResidueStarts& starts,
                 std::size_t block, ModelRuns* models)
      : tokens_(source, first_line, block), residues_(atoms, starts, models) {}

  ReadStatus read(std::string* detail);

 private:
  enum class Place { items, pair_value, loop_header, loop_values };

  ReadStatus fail(std::string* detail, std::string reason);
  std::string start_atom_site();
  ReadStatus end_of_atom_site(std::string* detail);
  void take_value(std::string_view text, bool null, std::size_t line);
  void add_row();
  // A whole row from CifTokenizer::next_row, as its values one by one would.
  void take_row(const std::vector<std::string_view>& values, std::size_t line);
  bool is_atom_row(const FieldValue& entity, const FieldValue& residue) const;
  void keep_row(ResUnit record, const FieldValue& model);
  void note_row_start(std::size_t line);
  std::size_t keep_for_next_value() const;
  std::string misaligned_reason() const {
    return "_atom_site row on line " + std::to_string(last_value_line_) + " has group_PDB '" +
           row_.text[kGroup] + "': a value is missing or extra before it";
  }

  CifTokenizer tokens_;
  CifToken token_;
  ResidueGrouper residues_;
  AtomSiteColumns columns_;
  EntityTypes entities_;
  RowValues row_;
  Place place_ = Place::items;
  EntityItem pair_item_ = EntityItem::none;  // the single item whose value comes next
  bool in_atom_site_ = false;                // the current loop is _atom_site
  bool in_entity_loop_ = false;              // the current loop is _entity, with id and type
  bool row_rejected_ = false;                // the current row is no ATOM row
  bool row_misaligned_ = false;              // a value is missing or extra before this row
  // The last complete row waits until the next row's group_PDB shows that
  // the values have not slipped (or the loop ends): a missing value inside a
  // row is only seen there, and that row must not be kept.
  ResUnit pending_;
  std::int32_t pending_model_ = 1;
  bool has_pending_ = false;
  // Without group_PDB no value shows a slip; the count at the loop's end
  // does. While every row begins on a line after the one where the row before
  // it ended, a missing or extra value would have moved a row's end off its
  // line, and the next row would begin there: the rows before that one are
  // sure. in_step_ ends at the first such row, and sure_atoms_ then counts
  // the atoms kept before it.
  bool in_step_ = true;
  bool last_row_kept_ = false;
  std::int32_t sure_atoms_ = 0;
  std::size_t loop_columns_ = 0;
  std::size_t values_ = 0;  // values read in the current loop
  std::size_t column_ = 0;  // column of the next value: values_ % loop_columns_
  std::size_t last_value_line_ = 0;
};

ReadStatus AtomSiteReader::fail(std::string* detail, std::string reason) {
  if (has_pending_ && !row_misaligned_) residues_.add(std::move(pending_), pending_model_);
  has_pending_ = false;
  residues_.finish();
  if (tokens_.read_failed()) reason.clear();  // the file itself failed
  if (detail) *detail = std::move(reason);
  return ReadStatus::read_failed;
}

// The loop's columns are known: the reason not to read it, or nothing.
std::string AtomSiteReader::start_atom_site() {
  entities_.finish();
  if (const char* missing = columns_.resolve())
    return std::string("_atom_site has no ") + missing + " column";
  if (!columns_.has_group() && columns_.present(kEntity) && entities_.known() &&
      !entities_.polymers().complete()) {
    return "_atom_site has no group_PDB column, and _entity more polymer entities than are kept (" +
           std::to_string(PolymerEntities::kMaxIds) + ", with ids of at most " +
           std::to_string(PolymerEntities::kMaxIdSize) + " bytes)";
  }
  return {};
}

ReadStatus AtomSiteReader::end_of_atom_site(std::string* detail) {
  if (place_ == Place::loop_header) {  // a loop without values
    std::string reason = start_atom_site();
    if (!reason.empty()) return fail(detail, std::move(reason));
  }
  const std::size_t in_last_row = column_;
  if (in_last_row != 0) {
    if (!columns_.has_group() && !in_step_) {
      // Some values have slipped, at the earliest where the rows fell out of
      // step: only the rows before that are sure.
      has_pending_ = false;
      residues_.truncate(sure_atoms_);
    }
    return fail(detail, "_atom_site loop ends inside a row (" + std::to_string(in_last_row) +
                            " of " + std::to_string(loop_columns_) + " values, line " +
                            std::to_string(last_value_line_) + ")");
  }
  if (has_pending_) residues_.add(std::move(pending_), pending_model_);
  has_pending_ = false;
  residues_.finish();
  return ReadStatus::ok;
}

std::size_t AtomSiteReader::keep_for_next_value() const {
  // Of the values before _atom_site at most an entity id is used. Keeping
  // that much of any of them costs nothing: a value is seen where it stands,
  // and copied only when it crosses a block.
  if (!in_atom_site_) return EntityTypes::kIdKeep;
  // Before the first value the columns are not known yet: keep it whole.
  if (place_ == Place::loop_header) return std::string_view::npos;
  if (place_ == Place::loop_values && !row_rejected_ && columns_.field_of(column_) >= 0)
    return std::string_view::npos;
  return 0;
}

void AtomSiteReader::note_row_start(std::size_t line) {
  if (!in_step_ || values_ == 0 || line != last_value_line_) return;
  in_step_ = false;
  // The row before this one ended on this line: it may have taken a value of
  // this row's. An earlier row that waits is sure.
  if (has_pending_ && !last_row_kept_) {
    residues_.add(std::move(pending_), pending_model_);
    has_pending_ = false;
  }
  sure_atoms_ = residues_.count();
}

void AtomSiteReader::take_value(std::string_view text, bool null, std::size_t line) {
  const std::size_t column = column_;
  auto advance = [&] {
    ++values_;
    if (++column_ == loop_columns_) column_ = 0;
    last_value_line_ = line;
  };
  if (!in_atom_site_) {
    advance();
    if (in_entity_loop_) entities_.loop_value(column, text, null, column_ == 0);
    return;
  }
  if (column == 0 && !columns_.has_group()) note_row_start(line);
  advance();
  const bool row_ends = column_ == 0;
  const int field = columns_.field_of(column);
  if (field >= 0 && !row_rejected_) {
    row_.text[field].assign(text.data(), text.size());
    row_.null[field] = null;
    if (field == kGroup) {
      row_rejected_ = row_.null[kGroup] || row_.text[kGroup] != "ATOM";
      // A number where ATOM or HETATM belongs means the values have slipped
      // against the columns (the neighbouring columns, id before and the
      // model number after, are numbers): every row from here on would be
      // read from the wrong columns.
      row_misaligned_ = !row_.null[kGroup] && IsNumber(row_.text[kGroup]);
    }
  }
  if (row_ends) {
    if (!row_rejected_) add_row();
    row_rejected_ = false;
  }
}

// Without group_PDB, a row is what the PDB format writes as ATOM: a standard
// residue of a polymer. Without an entity type every residue but water
// counts as polymer; water is no standard residue, so there the residue
// alone decides. An entity that _entity does not list as a polymer is none.
bool AtomSiteReader::is_atom_row(const FieldValue& entity, const FieldValue& residue) const {
  if (!residue.has() || !IsStandardResidue(trim_view(residue.text))) return false;
  return !entities_.known() || !entity.has() || entities_.polymers().contains(entity.text);
}

void AtomSiteReader::add_row() {
  auto value = [&](int field) {
    const int from = columns_.source_of(field);
    return FieldValue{row_.text[from], row_.null[from]};
  };
  if (!columns_.has_group()) {
    last_row_kept_ = is_atom_row(value(kEntity), value(kLabelComp));
    if (!last_row_kept_) return;
  }
  RowFields fields;
  for (int f = 0; f < kRecordFields; ++f) fields[f] = value(f);
  keep_row(RecordOf(fields), fields[kModel]);
}

void AtomSiteReader::keep_row(ResUnit record, const FieldValue& model) {
  if (has_pending_) residues_.add(std::move(pending_), pending_model_);
  pending_ = std::move(record);
  // Without the column, or where it holds no number, the atom is in model 1.
  if (residues_.keeps_models()) pending_model_ = model.has() ? model.sequence_number() : 1;
  has_pending_ = true;
}

void AtomSiteReader::take_row(const std::vector<std::string_view>& values, std::size_t line) {
  if (!columns_.has_group()) note_row_start(line);
  values_ += values.size();
  last_value_line_ = line;
  auto value = [&](int field) {
    if (!columns_.present(field)) return FieldValue{};
    const std::string_view text = values[columns_.column_of(field)];
    return FieldValue{text, IsNullValue(text)};
  };
  if (!columns_.has_group()) {
    last_row_kept_ = is_atom_row(value(kEntity), value(kLabelComp));
    if (!last_row_kept_) return;
  } else {
    const std::string_view group = values[columns_.column_of(kGroup)];
    if (IsNullValue(group) || group != "ATOM") {
      // As take_value does when it meets the group value; what the row's other
      // values would have left in row_ is overwritten before any use.
      row_.text[kGroup].assign(group.data(), group.size());
      row_.null[kGroup] = IsNullValue(group);
      row_misaligned_ = !row_.null[kGroup] && IsNumber(group);
      return;
    }
  }
  RowFields fields;
  for (int f = 0; f < kRecordFields; ++f) {
    if (columns_.present(f)) {
      const std::string_view text = values[columns_.column_of(f)];
      fields[f] = {text, IsNullValue(text)};
    }
  }
  keep_row(RecordOf(fields), fields[kModel]);
}

ReadStatus AtomSiteReader::read(std::string* detail) {
  bool in_block = false;
  for (;;) {
    // A row that stands on a line of its own is taken whole.
    if (place_ == Place::loop_values && in_atom_site_ && column_ == 0) {
      std::size_t line = 0;
      if (const std::vector<std::string_view>* values = tokens_.next_row(loop_columns_, &line)) {
        take_row(*values, line);
        if (row_misaligned_) return fail(detail, misaligned_reason());
        continue;
      }
    }
    tokens_.next(token_, keep_for_next_value());
    const CifTokenKind kind = token_.kind;
    if (kind == CifTokenKind::error) {
      const std::string line = std::to_string(token_.line);
      return fail(detail, tokens_.syntax_error() == CifSyntaxError::open_quote
                              ? "quoted value not closed on line " + line
                              : "text field from line " + line + " not closed");
    }
    if (kind == CifTokenKind::end && tokens_.read_failed()) return fail(detail, {});

    if (kind == CifTokenKind::value) {
      if (place_ == Place::loop_header) {
        if (in_atom_site_) {
          std::string reason = start_atom_site();
          if (!reason.empty()) return fail(detail, std::move(reason));
        } else if (in_entity_loop_) {
          in_entity_loop_ = entities_.loop_gives_types();
        }
        place_ = Place::loop_values;
      }
      if (place_ == Place::loop_values) {
        take_value(token_.text, token_.is_null(), token_.line);
        if (row_misaligned_) return fail(detail, misaligned_reason());
      } else {
        // The value of a single item, or a stray one.
        if (place_ == Place::pair_value && pair_item_ != EntityItem::none)
          entities_.item_value(pair_item_, token_.text, token_.is_null());
        place_ = Place::items;
      }
      continue;
    }

    const bool whole_tag = token_.text.size() == token_.size;
    if (kind == CifTokenKind::tag && place_ == Place::loop_header) {
      if (loop_columns_++ == 0) {
        in_atom_site_ = StartsWithIgnoringCase(token_.text, kAtomSite);
        in_entity_loop_ = StartsWithIgnoringCase(token_.text, kEntityCategory);
      }
      if (in_atom_site_) columns_.add(token_.text, whole_tag);
      if (in_entity_loop_)
        entities_.loop_tag(EntityItemOf(token_.text, whole_tag), loop_columns_ - 1);
      continue;
    }

    // Anything else ends the loop being read, if any.
    if (in_atom_site_) return end_of_atom_site(detail);
    in_entity_loop_ = false;
    if (kind == CifTokenKind::end || (kind == CifTokenKind::data && in_block)) {
      return fail(detail, "no _atom_site loop");
    }
    switch (kind) {
      case CifTokenKind::data:
        in_block = true;
        place_ = Place::items;
        break;
      case CifTokenKind::loop:
        place_ = Place::loop_header;
        loop_columns_ = 0;
        values_ = 0;
        column_ = 0;
        entities_.start_loop();
        break;
      case CifTokenKind::tag:
        place_ = Place::pair_value;
        pair_item_ = EntityItemOf(token_.text, whole_tag);
        break;
      default:  // save frames, global_, stop_: no loop goes on past them
        place_ = Place::items;
        break;
    }
  }
}

}  // namespace

ReadStatus ReadCifAtoms(ByteSource& source, std::size_t first_line, AtomList& atoms,
                        ResidueStarts& starts, std::string* detail, std::size_t block,
                        ModelRuns* models) {
  AtomSiteReader reader(source, first_line, atoms, starts, block, models);
  std::string reason;
  const ReadStatus status = reader.read(&reason);
  if (detail) *detail = std::move(reason);
  return status;
}

}  // namespace quelltor
