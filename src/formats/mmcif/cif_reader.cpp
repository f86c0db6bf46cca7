#include "formats/mmcif/cif_reader.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <quelltor/structure/pdb_record.hpp>

#include "formats/mmcif/atom_site_row.hpp"
#include "formats/mmcif/cif_chunks.hpp"
#include "formats/mmcif/polymer_entities.hpp"
#include "lists/residue_grouping.hpp"

namespace quelltor {
namespace {

// One row's values of the fields, kept from token to token.
struct RowValues {
  std::string text[kFieldCount];
  bool null[kFieldCount] = {};
};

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

// How the rows of the loop may go to worker threads, as the read plan says:
// in chunks of the text behind `read`, `size` bytes long, or of `stream`,
// the tokenizer's source, `size` bytes long where known (else 0).
struct RowChunking {
  const ReadAt* read = nullptr;
  ByteSource* stream = nullptr;
  std::uint64_t size = 0;
  ReadPlan plan;
};

class AtomSiteReader {
 public:
  AtomSiteReader(ByteSource& source, std::size_t first_line, const RowChunking& chunking,
                 AtomList& atoms, ResidueStarts& starts, std::size_t block, ModelRuns* models,
                 AltLocs* alt_locs)
      : tokens_(source, first_line, block),
        atoms_(atoms),
        starts_(&starts),
        models_(models),
        alt_locs_(alt_locs),
        residues_(atoms, starts, models, alt_locs),
        chunking_(chunking) {
    // A stream of unknown size is read in order at first, so that a short
    // one starts no worker.
    if (chunking.stream && chunking.size == 0) next_chunked_read_ = chunking.plan.chunks.least_left;
  }

  AtomSiteReader(const RowChunking& chunking, AtomList& atoms, ResidueStarts& starts,
                 std::size_t block, ModelRuns* models, AltLocs* alt_locs)
      : tokens_(*chunking.read, 0, 1, block),
        atoms_(atoms),
        starts_(&starts),
        models_(models),
        alt_locs_(alt_locs),
        residues_(atoms, starts, models, alt_locs),
        chunking_(chunking) {}

  ReadStatus read(std::string* detail);

 private:
  enum class Place { items, pair_value, loop_header, loop_values };

  ReadStatus fail(std::string* detail, std::string reason);
  std::string start_atom_site();
  ReadStatus end_of_atom_site(std::string* detail);
  void take_value(std::string_view text, bool null, std::size_t line);
  void add_row();
  // A whole row from CifTokenizer::next_row, as its values one by one would.
  void take_row(std::size_t line);
  // Keeps a row whose group_PDB, if any, is ATOM, when it is an ATOM row;
  // `value(field)` gives its FieldValues.
  template <class Value>
  void keep_if_atom(const Value& value);
  void keep_row(const RowFields& fields);
  void read_rows_in_chunks();
  AtomRowRule rule() const {
    return AtomRowRule(columns_.has_group(), entities_.known(), &entities_.polymers());
  }
  void note_row_start(std::size_t line);
  std::size_t keep_for_next_value() const;
  std::string misaligned_reason() const {
    return "_atom_site row on line " + std::to_string(last_value_line_) + " has group_PDB '" +
           row_.text[kGroup] + "': a value is missing or extra before it";
  }

  CifTokenizer tokens_;
  CifToken token_;
  AtomList& atoms_;
  ResidueStarts* starts_ = nullptr;  // for the rows on worker threads
  ModelRuns* models_ = nullptr;
  AltLocs* alt_locs_ = nullptr;
  ResidueGrouper residues_;
  AtomSiteColumns columns_;
  EntityTypes entities_;
  RowValues row_;
  std::unique_ptr<LoopLineSplitter> splitter_;  // once the columns are known
  LoopValue row_slots_[kFieldCount];            // the values next_row keeps, by field
  RowChunking chunking_;
  // Where a read of the rows on worker threads may next begin: after one
  // that stopped early, the rows of a chunk's length are read in order first.
  std::uint64_t next_chunked_read_ = 0;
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
  char pending_alt_loc_ = ' ';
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
  if (has_pending_ && !row_misaligned_)
    residues_.add(std::move(pending_), pending_model_, pending_alt_loc_);
  has_pending_ = false;
  residues_.finish();
  if (tokens_.read_failed()) reason.clear();  // the file itself failed
  if (detail) *detail = std::move(reason);
  return ReadStatus::read_failed;
}

// The loop's columns are known: the reason not to read it, or nothing.
std::string AtomSiteReader::start_atom_site() {
  entities_.finish();
  if (const char* missing = columns_.resolve(alt_locs_ != nullptr))
    return std::string("_atom_site has no ") + missing + " column";
  if (!columns_.has_group() && columns_.present(kEntity) && entities_.known() &&
      !entities_.polymers().complete()) {
    return "_atom_site has no group_PDB column, and _entity more polymer entities than are kept (" +
           std::to_string(PolymerEntities::kMaxIds) + ", with ids of at most " +
           std::to_string(PolymerEntities::kMaxIdSize) + " bytes)";
  }
  splitter_ = std::make_unique<LoopLineSplitter>(columns_.fields_by_column());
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
  if (has_pending_) residues_.add(std::move(pending_), pending_model_, pending_alt_loc_);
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
    residues_.add(std::move(pending_), pending_model_, pending_alt_loc_);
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
      row_misaligned_ = IsSlippedGroup(FieldValue{row_.text[kGroup], row_.null[kGroup]});
    }
  }
  if (row_ends) {
    if (!row_rejected_) add_row();
    row_rejected_ = false;
  }
}

template <class Value>
void AtomSiteReader::keep_if_atom(const Value& value) {
  if (!columns_.has_group()) {
    last_row_kept_ = rule().is_atom(value(kEntity), value(kLabelComp));
    if (!last_row_kept_) return;
  }
  RowFields fields;
  for (int f = 0; f < kRecordFields; ++f) fields[f] = value(f);
  keep_row(fields);
}

void AtomSiteReader::add_row() {
  keep_if_atom([&](int field) {
    const int from = columns_.source_of(field);
    return FieldValue{row_.text[from], row_.null[from]};
  });
}

void AtomSiteReader::keep_row(const RowFields& fields) {
  if (has_pending_) residues_.add(std::move(pending_), pending_model_, pending_alt_loc_);
  SetRecord(fields, pending_);
  if (residues_.keeps_models()) pending_model_ = ModelNumber(fields[kModel]);
  if (residues_.keeps_alt_locs()) pending_alt_loc_ = fields[kAltLoc].first_char();
  has_pending_ = true;
}

void AtomSiteReader::take_row(std::size_t line) {
  if (!columns_.has_group()) note_row_start(line);
  values_ += loop_columns_;
  last_value_line_ = line;
  auto value = [&](int field) { return FieldOf(columns_, row_slots_, field); };
  if (columns_.has_group()) {
    const FieldValue group = value(kGroup);
    if (!rule().is_atom(group)) {
      // As take_value does when it meets the group value; what the row's other
      // values would have left in row_ is overwritten before any use.
      row_.text[kGroup].assign(group.text.data(), group.text.size());
      row_.null[kGroup] = group.null;
      row_misaligned_ = IsSlippedGroup(group);
      return;
    }
  }
  keep_if_atom(value);
}

// At a row's start: the rows that are lines of their own from here on go to
// worker threads, up to the first line that only a read in order can
// settle; the read goes on in order from there, in the state it would have
// reached on its own. The row that waits goes into the list first, and the
// last record taken comes back out to wait.
void AtomSiteReader::read_rows_in_chunks() {
  const std::uint64_t start = tokens_.offset();
  ByteSource* const stream = chunking_.stream;
  // A stream of unknown size is taken to go on.
  const ReadPlan& plan = chunking_.plan;
  const std::uint64_t left = stream && chunking_.size == 0 ? kUnknownLeft
                             : start < chunking_.size      ? chunking_.size - start
                                                           : 0;
  if (!plan.worth_chunks(left)) {
    next_chunked_read_ = kNoEnd;  // what is left only shrinks
    return;
  }
  const std::uint64_t chunk = plan.chunk_for(left);
  const unsigned threads = plan.threads_for(left, chunk);
  const bool pushed = has_pending_;
  if (has_pending_) residues_.add(std::move(pending_), pending_model_, pending_alt_loc_);
  has_pending_ = false;
  JoinFrom from;
  from.base = static_cast<std::size_t>(residues_.count());
  if (from.base > 0) {
    from.any = true;
    from.last = {atoms_.back().resSeq, atoms_.back().iCode};
  }
  const CifLoop loop{&columns_, splitter_.get(), rule(), models_ != nullptr, alt_locs_ != nullptr};
  CifChunkedRows rows;
  ChunkPlan chunks;
  chunks.start = start;
  ChunkedOutcome outcome;
  if (stream) {
    // The tokenizer's bytes not yet consumed go back to the source first;
    // those from where the chunks leave the rows on go back after, for the
    // tokenizer to read again.
    stream->unread(tokens_.unconsumed());
    tokens_.drop_block();
    StreamChunks source(*stream, start, true);
    chunks.step = chunk;
    outcome = ReadCifChunks(source, chunks, tokens_.line(), left == kUnknownLeft ? 0 : left, true,
                            threads, loop, atoms_, *starts_, models_, alt_locs_, from, rows);
    stream->unread(source.rest(rows.resume));
  } else {
    for (std::uint64_t at = start + chunk; at < chunking_.size; at += chunk)
      chunks.cuts.push_back(at);
    OffsetChunks source(*chunking_.read);
    outcome = ReadCifChunks(source, chunks, tokens_.line(), left, false, threads, loop, atoms_,
                            *starts_, models_, alt_locs_, from, rows);
  }
  // A failed read in the chunks is met again by the read in order, which
  // goes on from where they leave the rows.
  const bool read = outcome.end != ChunkedEnd::declined;
  if (!read) next_chunked_read_ = kNoEnd;
  residues_.adopt(rows.records);
  if (rows.rows > 0) {
    values_ += rows.rows * loop_columns_;
    last_value_line_ = rows.last_row_line;
    last_row_kept_ = rows.last_row_atom;
  }
  if (pushed || rows.records > 0) {
    if (rows.records > 0) pending_model_ = rows.last_model;
    // Its alternate location goes back out with it.
    const std::int32_t last = residues_.count() - 1;
    pending_alt_loc_ = alt_locs_ && !alt_locs_->empty() && alt_locs_->back().atom == last
                           ? alt_locs_->back().alt_loc
                           : ' ';
    pending_ = std::move(atoms_.back());
    residues_.truncate(residues_.count() - 1);
    has_pending_ = true;
  }
  if (rows.resume != start) {
    tokens_.restart(rows.resume, rows.resume_line);
  }
  if (read) next_chunked_read_ = rows.resume + chunk;
}

ReadStatus AtomSiteReader::read(std::string* detail) {
  bool in_block = false;
  for (;;) {
    // A row that stands on a line of its own is taken whole.
    if (place_ == Place::loop_values && in_atom_site_ && column_ == 0) {
      if (chunking_.plan.threads > 1 && tokens_.offset() >= next_chunked_read_)
        read_rows_in_chunks();
      std::size_t line = 0;
      if (tokens_.next_row(*splitter_, row_slots_, &line)) {
        take_row(line);
        if (row_misaligned_) return fail(detail, misaligned_reason());
        continue;
      }
    }
    // The values of other loops tell nothing.
    if (place_ == Place::loop_values && !in_atom_site_ && !in_entity_loop_) tokens_.skip_values();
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

// The reader's status; `detail`, when given, gets its reason, empty on ok.
ReadStatus ReadAll(AtomSiteReader& reader, std::string* detail) {
  std::string reason;
  const ReadStatus status = reader.read(&reason);
  if (detail) *detail = std::move(reason);
  return status;
}

}  // namespace

ReadStatus ReadCifAtoms(ByteSource& source, std::size_t first_line, AtomList& atoms,
                        ResidueStarts& starts, std::string* detail, std::size_t block,
                        ModelRuns* models, AltLocs* alt_locs) {
  AtomSiteReader reader(source, first_line, RowChunking{}, atoms, starts, block, models, alt_locs);
  return ReadAll(reader, detail);
}

ReadStatus ReadCifText(const ReadAt& read, std::uint64_t size, const ReadPlan& plan,
                       AtomList& atoms, ResidueStarts& starts, std::string* detail,
                       ModelRuns* models, std::size_t block, AltLocs* alt_locs) {
  RowChunking chunking;
  chunking.read = &read;
  chunking.size = size;
  chunking.plan = plan;
  AtomSiteReader reader(chunking, atoms, starts, block, models, alt_locs);
  return ReadAll(reader, detail);
}

ReadStatus ReadCif(ByteSource& source, std::size_t first_line, const ReadPlan& plan,
                   AtomList& atoms, ResidueStarts& starts, std::string* detail, ModelRuns* models,
                   std::size_t block, AltLocs* alt_locs) {
  RowChunking chunking;
  switch (plan.mode) {
    case ReadMode::offsets: {
      // From the file's start: the lines before the source's position are
      // blank and comment lines, which the tokenizer passes alike.
      const ReadAt read = source.positional();
      return ReadCifText(read, plan.size, plan, atoms, starts, detail, models, block, alt_locs);
    }
    case ReadMode::stream_chunks:
      chunking.stream = &source;
      chunking.size = plan.size;
      chunking.plan = plan;
      break;
    case ReadMode::one_thread:
      break;
  }
  AtomSiteReader reader(source, first_line, chunking, atoms, starts, block, models, alt_locs);
  return ReadAll(reader, detail);
}

}  // namespace quelltor
