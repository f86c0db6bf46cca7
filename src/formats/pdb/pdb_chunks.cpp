#include "formats/pdb/pdb_chunks.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include <quelltor/structure/pdb_record.hpp>

#include "chunked/chunk_lines.hpp"
#include "chunked/chunked_read.hpp"
#include "formats/pdb/model_record.hpp"
#include "lists/list_room.hpp"

namespace quelltor {
namespace {

constexpr std::size_t kKeep = kAtomLineMinLength;

// The head of a line (its first min(length, 54) bytes), as LineSplitter
// hands it out.
std::string_view HeadOf(const ChunkLine& line) {
  return std::string_view(line.begin,
                          std::min(static_cast<std::size_t>(line.end - line.begin), kKeep));
}

// PDB text for ChunkedRead: ATOM records, and MODEL records between them.
class PdbFormat {
 public:
  using Chunk = ChunkRecords;
  struct Scratch {};
  // The bytes up to the head of a chunk's last line, which starts before
  // its end and may run past it.
  static constexpr std::size_t kTail = kKeep - 1;

  PdbFormat(bool keep_models, bool keep_alt_locs)
      : keep_models_(keep_models), keep_alt_locs_(keep_alt_locs) {}

  void Count(const ChunkBytes& bytes, Chunk& chunk, Scratch&) const {
    ChunkLineWalker lines(bytes, chunk.begin, chunk.end, chunk.at_start);
    ChunkLine line;
    std::size_t records = 0;
    while (lines.next(line)) records += IsAtomRecord(HeadOf(line)) ? 1 : 0;
    chunk.records = records;
    chunk.read_failed = chunk.ends_input = lines.failed();
  }

  // Builds the chunk's records into `slots`, where its count of default
  // records stands, with the residue breaks and MODEL records between them.
  void Fill(const ChunkBytes& bytes, const Scratch&, Chunk& chunk, ResUnit* slots) const {
    ChunkLineWalker lines(bytes, chunk.begin, chunk.end, chunk.at_start);
    ChunkLine line;
    std::size_t n = 0;
    std::int32_t model;
    while (lines.next(line)) {
      const std::string_view head = HeadOf(line);
      if (IsAtomRecord(head)) {
        ResUnit& record = slots[n];
        FillRecord(head, record);
        chunk.note_record(n, {record.resSeq, record.iCode});
        if (keep_alt_locs_) chunk.note_alt_loc(n, head[kAltLocColumn]);
        ++n;
      } else if (keep_models_ && ModelNumberOf(head, model)) {
        chunk.note_model(n, model);
      }
    }
  }

 private:
  bool keep_models_;
  bool keep_alt_locs_;
};

// The chunks of `plan` from `source`, on `threads` threads, with room for
// the records that `room_bytes` of text can hold; `grow` for a stream, whose
// records cannot be left to a second read.
ChunkedOutcome ReadChunks(ChunkSource& source, const ChunkPlan& plan, unsigned threads,
                          std::uint64_t room_bytes, bool grow, AtomList& atoms,
                          ResidueStarts& starts, ModelRuns* models, AltLocs* alt_locs) {
  std::deque<ChunkRecords> chunks;
  const PdbFormat format(models != nullptr, alt_locs != nullptr);
  const ChunkedOutcome outcome =
      RunChunkedRead(format, source, plan, threads, RecordsIn(room_bytes, kLeastAtomLineBytes),
                     grow, JoinFrom{}, atoms, starts, models, alt_locs, chunks);
  if (outcome.end != ChunkedEnd::declined && outcome.records == 0)
    starts.push_back(0);  // one residue without atoms
  return outcome;
}

}  // namespace

ChunkedOutcome ReadPdbChunks(const ReadAt& read, std::uint64_t size,
                             const std::vector<std::uint64_t>& cuts, unsigned threads,
                             AtomList& atoms, ResidueStarts& starts, ModelRuns* models,
                             AltLocs* alt_locs) {
  OffsetChunks source(read);
  ChunkPlan plan;
  plan.cuts = cuts;
  const unsigned most = static_cast<unsigned>(std::min<std::size_t>(cuts.size() + 1, threads));
  // The list must not move while workers build.
  return ReadChunks(source, plan, most, size, false, atoms, starts, models, alt_locs);
}

ChunkedOutcome ReadPdbStream(ByteSource& source, std::uint64_t size_hint,
                             const std::vector<std::uint64_t>& cuts, std::uint64_t step,
                             unsigned threads, AtomList& atoms, ResidueStarts& starts,
                             ModelRuns* models, AltLocs* alt_locs) {
  StreamChunks chunks(source, 0, false);
  ChunkPlan plan;
  plan.cuts = cuts;
  plan.step = std::max<std::uint64_t>(step, 1);
  // Where the hint is short, the list grows instead.
  return ReadChunks(chunks, plan, threads, size_hint, true, atoms, starts, models, alt_locs);
}

}  // namespace quelltor
