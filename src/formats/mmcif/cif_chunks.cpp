#include "formats/mmcif/cif_chunks.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "chunked/chunk_lines.hpp"
#include "lists/list_room.hpp"

namespace quelltor {
namespace {

// The first chunk starts at the loop's `start`, inside a line; each sets
// `consumed_end` after the last line it reads.
struct CifChunk : ChunkRecords {
  std::size_t lines = 0;  // line feeds of the lines read
  std::size_t rows = 0;
  std::size_t last_row_line = 0;  // counted from the chunk's first line
  bool last_row_atom = false;
  std::int32_t last_model = 1;
};

// An ATOM row as counting found it: where its line lies among the chunk's
// bytes, and for a line of bare values only (at most 255 bytes, so split by
// masks) where each value kept lies in it, so that filling needs no second
// split.
struct AtomRow {
  std::size_t from;
  std::size_t to;
  bool plain;
  std::uint8_t value_from[kFieldCount];
  std::uint8_t value_size[kFieldCount];
};

// What a thread keeps of a chunk from counting to filling.
struct CifScratch {
  std::vector<AtomRow> rows;
};

// The _atom_site rows for ChunkedRead. Counting reads the chunk's lines in
// order, each a row, or one without values, up to the first it cannot
// settle alone, and keeps where its ATOM rows lie; filling builds their
// records.
class CifFormat {
 public:
  using Chunk = CifChunk;
  using Scratch = CifScratch;
  static constexpr std::size_t kTail = quelltor::kTail;

  explicit CifFormat(const CifLoop& loop) : loop_(loop) {
    for (int f = 0; f < kFieldCount; ++f)
      if (loop.columns->present(f) && loop.columns->source_of(f) == f) kept_[kept_count_++] = f;
  }

  void Count(const ChunkBytes& bytes, Chunk& chunk, Scratch& scratch) const {
    scratch.rows.clear();
    const char* data = bytes.data();
    const char* limit = data + bytes.size();
    const AtomSiteColumns& columns = *loop_.columns;
    LoopValue slots[kFieldCount];
    LoopLineShape shape;
    ChunkLineWalker lines(bytes, chunk.begin, chunk.end, chunk.at_start);
    ChunkLine line;
    bool first_segment = chunk.at_start;
    while (lines.next(line)) {
      // A line longer than the chunk sees, or one cut by a failed read:
      // left to the reader in order.
      if (!line.line_feed && bytes.stop != ChunkBytes::Stop::end_of_input) {
        chunk.ends_input = true;
        break;
      }
      bool plain = false;
      const LoopLine kind =
          loop_.splitter->split(line.begin, line.end, limit, slots, &plain, &shape);
      // The rest of the line at `start` must hold no value.
      if (kind == LoopLine::other || (kind == LoopLine::row && first_segment)) {
        chunk.ends_input = true;
        break;
      }
      if (kind == LoopLine::row) {
        bool atom;
        if (loop_.rule.has_group()) {
          const FieldValue group = FieldOf(columns, slots, kGroup);
          atom = loop_.rule.is_atom(group);
          // A slip ends the chunks: the reader in order reports it.
          if (!atom && IsSlippedGroup(group)) {
            chunk.ends_input = true;
            break;
          }
        } else {
          atom = loop_.rule.is_atom(FieldOf(columns, slots, kEntity),
                                    FieldOf(columns, slots, kLabelComp));
        }
        ++chunk.rows;
        chunk.last_row_line = chunk.lines;
        chunk.last_row_atom = atom;
        if (atom) {
          AtomRow& row = scratch.rows.emplace_back();
          row.from = static_cast<std::size_t>(line.begin - data);
          row.to = static_cast<std::size_t>(line.end - data);
          row.plain = plain;
          if (plain) {
            for (int k = 0; k < kept_count_; ++k) {
              const LoopValue& value = slots[kept_[k]];
              row.value_from[k] = static_cast<std::uint8_t>(value.text.data() - line.begin);
              row.value_size[k] = static_cast<std::uint8_t>(value.text.size());
            }
          }
        }
      }
      first_segment = false;
      chunk.consumed_end = lines.offset();
      if (line.line_feed) ++chunk.lines;
    }
    if (lines.failed()) chunk.read_failed = chunk.ends_input = true;
    chunk.records = scratch.rows.size();
  }

  void Fill(const ChunkBytes& bytes, const Scratch& scratch, Chunk& chunk, ResUnit* slots) const {
    const char* data = bytes.data();
    const char* limit = data + bytes.size();
    const AtomSiteColumns& columns = *loop_.columns;
    LoopValue values[kFieldCount];
    RowFields fields;
    std::int32_t model = 1;
    for (std::size_t n = 0; n < scratch.rows.size(); ++n) {
      const AtomRow& row = scratch.rows[n];
      const char* line = data + row.from;
      if (row.plain) {
        for (int k = 0; k < kept_count_; ++k)
          values[kept_[k]] = {std::string_view(line + row.value_from[k], row.value_size[k]), false};
      } else {
        loop_.splitter->split(line, data + row.to, limit, values);
      }
      for (int f = 0; f < kRecordFields; ++f) fields[f] = FieldOf(columns, values, f);
      ResUnit& record = slots[n];
      SetRecord(fields, record);
      chunk.note_record(n, {record.resSeq, record.iCode});
      if (loop_.keep_alt_locs) chunk.note_alt_loc(n, fields[kAltLoc].first_char());
      if (loop_.keep_models) {
        const std::int32_t number = ModelNumber(fields[kModel]);
        if (n == 0 || number != model) chunk.note_model(n, number);
        model = number;
      }
    }
    chunk.last_model = model;
  }

 private:
  const CifLoop& loop_;
  int kept_[kFieldCount] = {};  // the fields whose values a row's slots hold
  int kept_count_ = 0;
};

}  // namespace

ChunkedOutcome ReadCifChunks(ChunkSource& source, const ChunkPlan& plan, std::size_t start_line,
                             std::uint64_t room_bytes, bool grow, unsigned threads,
                             const CifLoop& loop, AtomList& atoms, ResidueStarts& starts,
                             ModelRuns* models, AltLocs* alt_locs, const JoinFrom& from,
                             CifChunkedRows& out) {
  out = CifChunkedRows{};
  out.resume = plan.start;
  out.resume_line = start_line;
  std::deque<CifChunk> chunks;
  const CifFormat format(loop);
  // Each row takes at least two bytes a value: the value, and a blank or
  // the line end after it.
  const ChunkedOutcome outcome = RunChunkedRead(
      format, source, plan, threads, RecordsIn(room_bytes, 2 * loop.splitter->columns()), grow,
      from, atoms, starts, models, alt_locs, chunks);
  if (outcome.end == ChunkedEnd::declined) return outcome;
  out.records = outcome.records;
  std::size_t line = start_line;
  for (const CifChunk& chunk : chunks) {
    if (chunk.rows > 0) {
      out.rows += chunk.rows;
      out.last_row_line = line + chunk.last_row_line;
      out.last_row_atom = chunk.last_row_atom;
    }
    if (chunk.records > 0) out.last_model = chunk.last_model;
    if (chunk.consumed_end != kNoEnd) out.resume = chunk.consumed_end;
    line += chunk.lines;
  }
  out.resume_line = line;
  return outcome;
}

}  // namespace quelltor
