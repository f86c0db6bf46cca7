#include "structure/cif_reader.hpp"

#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "structure/pdb_record.hpp"
#include "structure/plain_number.hpp"
#include "structure/residue_grouping.hpp"

namespace quelltor {
namespace {

// The values of an _atom_site row that make a ResUnit.
enum Field : int { kGroup, kSeq, kInsCode, kChain, kComp, kAtom, kX, kY, kZ, kFieldCount };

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
};
constexpr std::string_view kAtomSite = "_atom_site.";
constexpr std::size_t kNoColumn = std::numeric_limits<std::size_t>::max();

// The header of the _atom_site loop: which column holds which field.
class AtomSiteColumns {
 public:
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
    for (int f = 0; f < kFieldCount; ++f) {
      const std::size_t column = preferred_[f] != kNoColumn ? preferred_[f] : fallback_[f];
      present_[f] = column != kNoColumn;
      if (present_[f]) {
        field_of_[column] = f;
      } else if (f == kGroup || f == kX || f == kY || f == kZ) {
        return kColumns[f].shown;
      }
    }
    return nullptr;
  }

  std::size_t count() const { return count_; }
  int field_of(std::size_t column) const { return field_of_[column]; }
  bool present(int field) const { return present_[field]; }

 private:
  std::size_t count_ = 0;
  std::size_t preferred_[kFieldCount] = {kNoColumn, kNoColumn, kNoColumn, kNoColumn, kNoColumn,
                                         kNoColumn, kNoColumn, kNoColumn, kNoColumn};
  std::size_t fallback_[kFieldCount] = {kNoColumn, kNoColumn, kNoColumn, kNoColumn, kNoColumn,
                                        kNoColumn, kNoColumn, kNoColumn, kNoColumn};
  bool present_[kFieldCount] = {};
  std::vector<int> field_of_;
};

// One row's values of the fields, reused from row to row.
struct RowValues {
  std::string text[kFieldCount];
  bool null[kFieldCount] = {};

  bool has(int field) const { return !null[field] && !text[field].empty(); }
  // The first character, or a blank for a null or empty value, as the
  // one-character columns of a PDB file hold it.
  char first_char(int field) const { return has(field) ? text[field][0] : ' '; }
  // atof of the whole value, rounded to float; an unknown or inapplicable
  // coordinate is no position at all, and NaN keeps it out of every bond.
  float coordinate(int field) const {
    if (null[field]) return std::numeric_limits<float>::quiet_NaN();
    const std::string& value = text[field];
    // The plain decimal forms exactly as strtod reads them; the fast path
    // would cut a longer text, so that goes to the library whole.
    double plain = 0;
    if (value.size() <= kMaxFieldText && ParsePlainDecimal(value, plain))
      return static_cast<float>(plain);
    return static_cast<float>(std::atof(value.c_str()));
  }
};

bool IsNumber(const std::string& text) {
  if (text.empty()) return false;
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

class AtomSiteReader {
 public:
  AtomSiteReader(ByteSource& source, std::size_t first_line, AtomList& atoms, ResidueStarts& starts,
                 std::size_t block)
      : tokens_(source, first_line, block), residues_(atoms, starts) {}

  ReadStatus read(std::string* detail);

 private:
  enum class Place { items, pair_value, loop_header, loop_values };

  ReadStatus fail(std::string* detail, std::string reason);
  ReadStatus end_of_atom_site(std::string* detail);
  void take_value();
  void add_row();
  std::size_t keep_for_next_value() const;

  CifTokenizer tokens_;
  CifToken token_;
  ResidueGrouper residues_;
  AtomSiteColumns columns_;
  RowValues row_;
  Place place_ = Place::items;
  bool in_atom_site_ = false;  // the current loop is _atom_site
  bool row_rejected_ = false;  // the current row is no ATOM row
  bool row_misaligned_ = false;  // a value is missing or extra before this row
  // The last complete row waits until the next row's group_PDB shows that
  // the values have not slipped (or the loop ends): a missing value inside a
  // row is only seen there, and that row must not be kept.
  ResUnit pending_;
  bool has_pending_ = false;
  std::size_t loop_columns_ = 0;
  std::size_t values_ = 0;  // values read in the current loop
  std::size_t column_ = 0;  // column of the next value: values_ % loop_columns_
  std::size_t last_value_line_ = 0;
};

ReadStatus AtomSiteReader::fail(std::string* detail, std::string reason) {
  if (has_pending_ && !row_misaligned_) residues_.add(std::move(pending_));
  has_pending_ = false;
  residues_.finish();
  if (tokens_.read_failed()) reason.clear();  // the file itself failed
  if (detail) *detail = std::move(reason);
  return ReadStatus::read_failed;
}

ReadStatus AtomSiteReader::end_of_atom_site(std::string* detail) {
  if (place_ == Place::loop_header) {  // a loop without values
    if (const char* missing = columns_.resolve())
      return fail(detail, std::string("_atom_site has no ") + missing + " column");
  }
  const std::size_t in_last_row = column_;
  if (in_last_row != 0) {
    return fail(detail, "_atom_site loop ends inside a row (" + std::to_string(in_last_row) +
                            " of " + std::to_string(loop_columns_) + " values, line " +
                            std::to_string(last_value_line_) + ")");
  }
  if (has_pending_) residues_.add(std::move(pending_));
  has_pending_ = false;
  residues_.finish();
  return ReadStatus::ok;
}

std::size_t AtomSiteReader::keep_for_next_value() const {
  if (!in_atom_site_) return 0;  // nothing of it is used
  // Before the first value the columns are not known yet: keep it whole.
  if (place_ == Place::loop_header) return std::string_view::npos;
  if (place_ == Place::loop_values && !row_rejected_ && columns_.field_of(column_) >= 0)
    return std::string_view::npos;
  return 0;
}

void AtomSiteReader::take_value() {
  const std::size_t column = column_;
  ++values_;
  if (++column_ == loop_columns_) column_ = 0;
  last_value_line_ = token_.line;
  if (!in_atom_site_) return;
  const int field = columns_.field_of(column);
  if (field >= 0 && !row_rejected_) {
    row_.text[field].assign(token_.text.data(), token_.text.size());
    row_.null[field] = token_.is_null();
    if (field == kGroup) {
      row_rejected_ = row_.null[kGroup] || row_.text[kGroup] != "ATOM";
      // A number where ATOM or HETATM belongs means the values have slipped
      // against the columns (the neighbouring columns, id before and the
      // model number after, are numbers): every row from here on would be
      // read from the wrong columns.
      row_misaligned_ = !row_.null[kGroup] && IsNumber(row_.text[kGroup]);
    }
  }
  if (column + 1 == loop_columns_) {
    if (!row_rejected_) add_row();
    row_rejected_ = false;
  }
}

void AtomSiteReader::add_row() {
  ResUnit record;
  if (row_.has(kComp)) record.resName = trim_view(row_.text[kComp]);
  if (!row_.null[kAtom]) record.atomName = row_.text[kAtom];
  record.chainID = row_.first_char(kChain);
  record.resSeq = row_.null[kSeq] ? 0 : std::atoi(row_.text[kSeq].c_str());
  record.iCode = row_.first_char(kInsCode);
  record.coord = {row_.coordinate(kX), row_.coordinate(kY), row_.coordinate(kZ)};
  if (has_pending_) residues_.add(std::move(pending_));
  pending_ = std::move(record);
  has_pending_ = true;
}

ReadStatus AtomSiteReader::read(std::string* detail) {
  bool in_block = false;
  for (;;) {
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
          if (const char* missing = columns_.resolve())
            return fail(detail, std::string("_atom_site has no ") + missing + " column");
        }
        place_ = Place::loop_values;
      }
      if (place_ == Place::loop_values) {
        take_value();
        if (row_misaligned_) {
          return fail(detail, "_atom_site row on line " + std::to_string(token_.line) +
                                  " has group_PDB '" + row_.text[kGroup] +
                                  "': a value is missing or extra before it");
        }
      } else {
        place_ = Place::items;  // the value of a single item, or a stray one
      }
      continue;
    }

    if (kind == CifTokenKind::tag && place_ == Place::loop_header) {
      if (loop_columns_++ == 0) in_atom_site_ = StartsWithIgnoringCase(token_.text, kAtomSite);
      if (in_atom_site_) columns_.add(token_.text, token_.text.size() == token_.size);
      continue;
    }

    // Anything else ends the loop being read, if any.
    if (in_atom_site_) return end_of_atom_site(detail);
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
        break;
      case CifTokenKind::tag:
        place_ = Place::pair_value;
        break;
      default:  // save frames, global_, stop_: no loop goes on past them
        place_ = Place::items;
        break;
    }
  }
}

}  // namespace

ReadStatus ReadCifAtoms(ByteSource& source, std::size_t first_line, AtomList& atoms,
                        ResidueStarts& starts, std::string* detail, std::size_t block) {
  AtomSiteReader reader(source, first_line, atoms, starts, block);
  std::string reason;
  const ReadStatus status = reader.read(&reason);
  if (detail) *detail = std::move(reason);
  return status;
}

}  // namespace quelltor
