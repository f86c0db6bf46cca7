#include "formats/pdb/pdb_chunks.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include <quelltor/structure/pdb_record.hpp>
#include <quelltor/threads.hpp>

#include "chunked/chunked_read.hpp"
#include "platform/huge_pages.hpp"
#include "formats/pdb/model_record.hpp"

namespace quelltor {
namespace {

constexpr std::size_t kKeep = kAtomLineMinLength;

// The lines that start at offsets in [begin, end), each cut to its head (the
// first min(length, 54) bytes), as LineSplitter hands them out: a line
// starts at 0 and after every line feed, and a last line without a line
// feed counts. Where a line, or the search for the first line, needs bytes
// beyond a failed read, the chunk has failed, and the bytes before the
// failure are its last line: as the one-thread reader treats a failure.
class ChunkLines {
 public:
  ChunkLines(const ChunkBytes& chunk, std::uint64_t begin, std::uint64_t end)
      : data_(chunk.data()), size_(chunk.size()), base_(chunk.base), end_(end), stop_(chunk.stop) {
    done_ = begin >= end || (begin > 0 && !SeekFirstLine(chunk));
  }

  bool next(std::string_view& head) {
    if (done_) return false;
    if (base_ + pos_ >= end_) {  // the next line belongs to the next chunk
      done_ = true;
      return false;
    }
    if (pos_ == size_) {  // a line starts here, and its bytes are not read
      done_ = true;
      NeedMore();
      return false;
    }
    const char* start = data_ + pos_;
    const std::size_t avail = size_ - pos_;
    const void* found = std::memchr(start, '\n', avail);
    if (found) {
      const auto len = static_cast<std::size_t>(static_cast<const char*>(found) - start);
      head = std::string_view(start, std::min(len, kKeep));
      pos_ += len + 1;
      return true;
    }
    // The line runs to the end of the bytes: the last line of the input, or
    // of the chunk (its head is whole), or cut by a failure.
    head = std::string_view(start, std::min(avail, kKeep));
    pos_ = size_;
    done_ = true;
    NeedMore();
    return true;
  }

  bool failed() const { return failed_; }

 private:
  // To the chunk's first line; false when no line starts in it. Where the
  // bytes stop before `end`, the line they cut is the last of the input,
  // and no chunk after this one sees it: a stream stops taking chunks there.
  bool SeekFirstLine(const ChunkBytes& chunk) {
    const std::optional<std::size_t> first = FirstLineStart(chunk, end_);
    if (!first) {
      failed_ = FailedBefore(chunk, end_);
      return false;
    }
    pos_ = *first;
    return true;
  }

  void NeedMore() {
    if (stop_ == ChunkBytes::Stop::failed) failed_ = true;
  }

  const char* data_;
  std::size_t size_;
  std::uint64_t base_;
  std::uint64_t end_;
  ChunkBytes::Stop stop_;
  std::size_t pos_ = 0;
  bool done_ = false;
  bool failed_ = false;
};

// PDB text for ChunkedRead: ATOM records, and MODEL records between them.
class PdbFormat {
 public:
  using Chunk = ChunkRecords;
  struct Scratch {};
  // The bytes up to the head of a chunk's last line, which starts before
  // its end and may run past it.
  static constexpr std::size_t kTail = kKeep - 1;

  explicit PdbFormat(bool keep_models) : keep_models_(keep_models) {}

  void Count(const ChunkBytes& bytes, Chunk& chunk, Scratch&) const {
    ChunkLines lines(bytes, chunk.begin, chunk.end);
    std::string_view head;
    std::size_t records = 0;
    while (lines.next(head)) records += IsAtomRecord(head) ? 1 : 0;
    chunk.records = records;
    chunk.ends_input = lines.failed();
  }

  // Builds the chunk's records into `slots`, where its count of default
  // records stands, with the residue breaks and MODEL records between them.
  void Fill(const ChunkBytes& bytes, const Scratch&, Chunk& chunk, ResUnit* slots) const {
    ChunkLines lines(bytes, chunk.begin, chunk.end);
    std::string_view head;
    std::size_t n = 0;
    std::int32_t model;
    while (lines.next(head)) {
      if (IsAtomRecord(head)) {
        ResUnit& record = slots[n];
        FillRecord(head, record);
        chunk.note_record(n, {record.resSeq, record.iCode});
        ++n;
      } else if (keep_models_ && ModelNumberOf(head, model)) {
        chunk.note_model(n, model);
      }
    }
  }

 private:
  bool keep_models_;
};

// The chunks of `plan` from `source`, on `threads` threads; `grow` for a
// stream, whose records cannot be left to a second read.
ChunkedEnd ReadChunks(ChunkSource& source, const ChunkPlan& plan, unsigned threads, bool grow,
                      AtomList& atoms, ResidueStarts& starts, ModelRuns* models) {
  std::deque<ChunkRecords> chunks;
  const PdbFormat format(models != nullptr);
  ChunkedRead<PdbFormat> reading(format, source, plan, chunks, atoms);
  if (!reading.Run(threads, grow)) return ChunkedEnd::declined;
  JoinChunks(chunks, reading.kept(), JoinFrom{}, starts, models);
  if (reading.total() == 0) starts.push_back(0);  // one residue without atoms
  return chunks[reading.kept() - 1].ends_input ? ChunkedEnd::read_failed : ChunkedEnd::ok;
}

// Room for every record that `size` bytes can hold: each takes at least
// 54 bytes and a line feed.
bool ReserveForText(AtomList& atoms, std::uint64_t size) {
  return ReserveRoom(atoms, size / (kAtomLineMinLength + 1) + 1);
}

}  // namespace

ChunkedEnd ReadPdbChunks(const ReadAt& read, std::uint64_t size,
                         const std::vector<std::uint64_t>& cuts, unsigned threads, AtomList& atoms,
                         ResidueStarts& starts, ModelRuns* models) {
  // The list must not move while workers build.
  if (!ReserveForText(atoms, size)) return ChunkedEnd::declined;
  OffsetChunks source(read);
  ChunkPlan plan;
  plan.cuts = cuts;
  const unsigned most = static_cast<unsigned>(std::min<std::size_t>(cuts.size() + 1, threads));
  return ReadChunks(source, plan, most, false, atoms, starts, models);
}

ChunkedEnd ReadPdbStream(ByteSource& source, std::uint64_t size_hint,
                         const std::vector<std::uint64_t>& cuts, std::uint64_t step,
                         unsigned threads, AtomList& atoms, ResidueStarts& starts,
                         ModelRuns* models) {
  // Where the hint is short, the list grows instead.
  ReserveForText(atoms, size_hint);
  StreamChunks chunks(source, 0, false);
  ChunkPlan plan;
  plan.cuts = cuts;
  plan.step = std::max<std::uint64_t>(step, 1);
  return ReadChunks(chunks, plan, threads, true, atoms, starts, models);
}

unsigned ReadThreads(const ReadOptions& options) {
  return ThreadsUpTo(options.threads, kMostReadThreads);
}

std::uint64_t StreamChunkBytes(const ReadOptions& options, unsigned threads,
                               std::uint64_t size_hint) {
  const std::uint64_t chunk = std::max<std::size_t>(options.chunk_bytes, 1);
  const std::uint64_t least = std::max<std::uint64_t>(chunk / 4, 1);
  if (size_hint == 0) return chunk;
  return std::clamp<std::uint64_t>(size_hint / (2 * std::uint64_t{threads}), least, chunk);
}

std::optional<StreamChunking> ChunkStream(const ByteSource& source, const ReadOptions& options) {
  const unsigned threads = ReadThreads(options);
  if (threads < 2 || (source.regular_file() && !source.gzip())) return std::nullopt;
  const std::uint64_t hint = source.size_hint();
  StreamChunking out;
  out.step = StreamChunkBytes(options, threads, hint);
  out.threads = threads;
  if (hint > 0) {
    const std::uint64_t chunk = std::max<std::size_t>(options.chunk_bytes, 1);
    if (hint / kLeastPdbStreamChunks < chunk) return std::nullopt;
    out.threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, hint / out.step + 1));
  }
  return out;
}

std::optional<ReadStatus> ReadPdbStreamInChunks(ByteSource& source, const ReadOptions& options,
                                                AtomList& atoms, ResidueStarts& starts,
                                                ModelRuns* models) {
  const std::optional<StreamChunking> chunking = ChunkStream(source, options);
  if (!chunking) return std::nullopt;
  const ChunkedEnd end = ReadPdbStream(source, source.size_hint(), {}, chunking->step,
                                       chunking->threads, atoms, starts, models);
  return end == ChunkedEnd::ok ? ReadStatus::ok : ReadStatus::read_failed;
}

std::optional<ReadStatus> ReadPdbFileInChunks(const char* path, std::uint64_t size,
                                              const ReadOptions& options, AtomList& atoms,
                                              ResidueStarts& starts, ModelRuns* models) {
  const unsigned threads = ReadThreads(options);
  const std::uint64_t chunk = std::max<std::size_t>(options.chunk_bytes, 1);
  if (threads < 2 || size / 2 < chunk) return std::nullopt;
  const std::optional<PlainFile> file = OpenPlainFile(path);
  if (!file) return std::nullopt;
  std::vector<std::uint64_t> cuts;
  for (std::uint64_t at = chunk; at < file->size; at += chunk) cuts.push_back(at);
  switch (ReadPdbChunks(file->reader(), file->size, cuts, threads, atoms, starts, models)) {
    case ChunkedEnd::ok:
      return ReadStatus::ok;
    case ChunkedEnd::read_failed:
      return ReadStatus::read_failed;
    case ChunkedEnd::declined:
      break;
  }
  return std::nullopt;
}

}  // namespace quelltor
