#include "structure/pdb_chunks.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <quelltor/structure/pdb_record.hpp>
#include <string_view>
#include <system_error>
#include <thread>

#include "structure/model_record.hpp"
#include "structure/record_slots.hpp"

namespace quelltor {
namespace {

constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kKeep = kAtomLineMinLength;
// Reads of a chunk that runs to the end of the input, whose size is not
// known, grow by this much.
constexpr std::size_t kGrowth = std::size_t{1} << 18;

// The bytes of one chunk that its lines need: from the byte before `begin`
// (whether a line starts at `begin`) up to the head of its last line, which
// starts before `end` and may run past it.
struct ChunkBytes {
  enum class Stop { end_of_input, enough, failed };

  std::vector<char> bytes;
  std::uint64_t base = 0;  // offset of bytes[0]
  Stop stop = Stop::enough;
};

void LoadChunk(const ReadAt& read, std::uint64_t begin, std::uint64_t end, ChunkBytes& out) {
  out.base = begin == 0 ? 0 : begin - 1;
  // A line that starts before `end` has its head within kKeep bytes.
  const std::uint64_t limit = end == kNoEnd ? kNoEnd : end + (kKeep - 1);
  std::size_t have = 0;
  out.stop = ChunkBytes::Stop::enough;
  for (;;) {
    if (out.base + have >= limit) break;
    // The whole range at once where it is known.
    const std::uint64_t want_end = limit == kNoEnd ? out.base + have + kGrowth : limit;
    const auto want = static_cast<std::size_t>(want_end - (out.base + have));
    if (out.bytes.size() < have + want) out.bytes.resize(have + want);
    const std::ptrdiff_t got = read(out.bytes.data() + have, want, out.base + have);
    if (got < 0) {
      out.stop = ChunkBytes::Stop::failed;
      break;
    }
    if (got == 0) {
      out.stop = ChunkBytes::Stop::end_of_input;
      break;
    }
    have += static_cast<std::size_t>(got);
  }
  out.bytes.resize(have);
}

// The lines that start at offsets in [begin, end), each cut to its head (the
// first min(length, 54) bytes), as LineSplitter hands them out: a line
// starts at 0 and after every line feed, and a last line without a line
// feed counts. Where a line, or the search for the first line, needs bytes
// beyond a failed read, the chunk has failed, and the bytes before the
// failure are its last line: as the one-thread reader treats a failure.
class ChunkLines {
 public:
  ChunkLines(const ChunkBytes& chunk, std::uint64_t begin, std::uint64_t end)
      : data_(chunk.bytes.data()),
        size_(chunk.bytes.size()),
        base_(chunk.base),
        end_(end),
        stop_(chunk.stop) {
    done_ = begin >= end || (begin > 0 && !SeekFirstLine());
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
  // Past the line feed that ends the line before `begin`; false when no
  // line starts in the chunk. Only a line feed before `end - 1` starts a
  // line of this chunk.
  bool SeekFirstLine() {
    const std::uint64_t span_end = end_ - 1 - base_;  // end > begin >= 1, base = begin - 1
    const std::size_t span = static_cast<std::size_t>(std::min<std::uint64_t>(size_, span_end));
    if (const void* found = std::memchr(data_, '\n', span)) {
      pos_ = static_cast<std::size_t>(static_cast<const char*>(found) - data_) + 1;
      return true;
    }
    if (span < span_end) NeedMore();
    return false;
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

struct ResidueKey {
  std::int32_t res_seq = 0;
  char i_code = ' ';
  bool operator!=(const ResidueKey& other) const {
    return res_seq != other.res_seq || i_code != other.i_code;
  }
};

// A MODEL record before the chunk's atom `atom` (counted within the chunk).
struct ModelMark {
  std::size_t atom;
  std::int32_t model;
};

struct Chunk {
  std::uint64_t begin = 0;
  std::uint64_t end = kNoEnd;
  std::size_t records = 0;
  bool failed = false;
  std::size_t offset = 0;           // of its first record among this call's
  std::vector<std::size_t> breaks;  // its records after the first that start a residue
  ResidueKey first, last;           // of its first and last record
  std::vector<ModelMark> marks;     // the last MODEL record before each atom that has one
};

void CountChunk(const ChunkBytes& bytes, Chunk& chunk) {
  ChunkLines lines(bytes, chunk.begin, chunk.end);
  std::string_view head;
  std::size_t records = 0;
  while (lines.next(head)) records += IsAtomRecord(head) ? 1 : 0;
  chunk.records = records;
  chunk.failed = lines.failed();
}

// Builds the chunk's records into `slots`, where its count of default
// records stands, with the residue breaks and MODEL records between them.
void FillChunk(const ChunkBytes& bytes, Chunk& chunk, ResUnit* slots, bool keep_models) {
  ChunkLines lines(bytes, chunk.begin, chunk.end);
  std::string_view head;
  std::size_t n = 0;
  std::int32_t model;
  while (lines.next(head)) {
    if (IsAtomRecord(head)) {
      ResUnit& record = slots[n];
      FillRecord(head, record);
      const ResidueKey key{record.resSeq, record.iCode};
      if (n == 0) {
        chunk.first = key;
      } else if (key != chunk.last) {
        chunk.breaks.push_back(n);
      }
      chunk.last = key;
      ++n;
    } else if (keep_models && ModelNumberOf(head, model)) {
      if (!chunk.marks.empty() && chunk.marks.back().atom == n) {
        chunk.marks.back().model = model;
      } else {
        chunk.marks.push_back({n, model});
      }
    }
  }
}

// The read, shared by the calling thread and the workers, all alike. A
// thread takes the next chunk, loads its bytes and counts its records. The
// chunks get their places in order, as their counts come in; the thread has
// the pages of its place faulted in. The atom list grows on one thread at a
// time, so the default records of the chunks are appended in order by
// whichever thread holds the turn, while the others go on; then each thread
// builds its chunk's records in place from the bytes it kept. So a chunk is
// read once, and the list is never copied.
class ChunkedRead {
 public:
  ChunkedRead(const ReadAt& read, std::vector<Chunk>& chunks, AtomList& atoms, bool keep_models)
      : read_(read),
        chunks_(chunks),
        atoms_(atoms),
        first_(atoms.size()),
        room_(atoms.capacity() - atoms.size()),
        slots_(atoms.data() + atoms.size()),
        keep_models_(keep_models),
        states_(chunks.size(), State::waiting),
        ready_(std::make_unique<std::condition_variable[]>(chunks.size())),
        kept_(chunks.size()) {}

  // On `threads` threads, the calling one among them. False when the
  // records outgrow the list's reserved room (the input grew since its size
  // was taken): then nothing stays appended.
  bool Run(unsigned threads) {
    std::vector<std::thread> workers;
    try {
      for (unsigned t = 1; t < threads; ++t) workers.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // Fewer threads than asked for.
    }
    Work();
    for (std::thread& worker : workers) worker.join();
    if (error_ || !fits_) atoms_.resize(first_);
    if (error_) std::rethrow_exception(error_);
    return fits_;
  }

  // The chunks up to and including the first that failed.
  std::size_t kept() const { return kept_; }

 private:
  enum class State : unsigned char { waiting, counted, placed, faulted, built };

  void Work() {
    try {
      ChunkBytes bytes;
      for (;;) {
        const std::size_t k = next_.fetch_add(1, std::memory_order_relaxed);
        if (k >= chunks_.size()) return;
        Chunk& chunk = chunks_[k];
        LoadChunk(read_, chunk.begin, chunk.end, bytes);
        CountChunk(bytes, chunk);
        std::unique_lock<std::mutex> lock(mutex_);
        if (Dropped(k)) return;  // everything after it is dropped too
        states_[k] = State::counted;
        Place();
        ready_[k].wait(lock, [&] { return states_[k] == State::placed || Dropped(k); });
        if (Dropped(k)) return;
        lock.unlock();
        PrefaultRecords(slots_ + chunk.offset, chunk.records);
        lock.lock();
        states_[k] = State::faulted;
        Build(lock);
        ready_[k].wait(lock, [&] { return states_[k] == State::built || aborted_; });
        if (aborted_) return;
        lock.unlock();
        FillChunk(bytes, chunk, slots_ + chunk.offset, keep_models_);
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!error_) error_ = std::current_exception();
      Stop();
    }
  }

  // Under the lock: the offsets of the chunks counted so far in order. A
  // failed read ends the input, so nothing after its chunk counts.
  void Place() {
    while (placed_ < kept_ && states_[placed_] == State::counted) {
      Chunk& chunk = chunks_[placed_];
      chunk.offset = total_;
      total_ += chunk.records;
      if (total_ > room_) {
        fits_ = false;
        Stop();
        return;
      }
      states_[placed_] = State::placed;
      ready_[placed_].notify_one();
      ++placed_;
      if (chunk.failed) {
        kept_ = placed_;
        for (std::size_t k = kept_; k < chunks_.size(); ++k) ready_[k].notify_one();
      }
    }
  }

  // Under the lock: appends the default records of the faulted chunks in
  // order, unless another thread holds the turn. The list only grows within
  // its reserved room, so the slots never move.
  void Build(std::unique_lock<std::mutex>& lock) {
    if (building_) return;  // the thread at it finds this chunk faulted
    building_ = true;
    while (!aborted_ && built_ < kept_ && states_[built_] == State::faulted) {
      const Chunk& chunk = chunks_[built_];
      lock.unlock();
      for (std::size_t n = chunk.records; n > 0; --n) atoms_.emplace_back(BlankRecord{});
      lock.lock();
      states_[built_] = State::built;
      ready_[built_].notify_one();
      ++built_;
    }
    building_ = false;
  }

  // Under the lock: chunk k is not to be read on.
  bool Dropped(std::size_t k) const { return aborted_ || k >= kept_; }

  // Under the lock: every thread leaves at its next look.
  void Stop() {
    aborted_ = true;
    for (std::size_t k = 0; k < chunks_.size(); ++k) ready_[k].notify_one();
  }

  const ReadAt& read_;
  std::vector<Chunk>& chunks_;
  AtomList& atoms_;
  const std::size_t first_;
  const std::size_t room_;
  ResUnit* const slots_;  // where this call's records go; the list never moves
  const bool keep_models_;
  std::atomic<std::size_t> next_{0};  // the next chunk to take
  // The rest under the lock.
  std::mutex mutex_;
  std::vector<State> states_;
  std::unique_ptr<std::condition_variable[]> ready_;  // per chunk, for its thread
  std::size_t kept_;
  std::size_t placed_ = 0;  // chunks with their offsets
  std::size_t total_ = 0;   // records of the placed chunks
  std::size_t built_ = 0;   // chunks with their default records
  bool building_ = false;
  bool fits_ = true;
  bool aborted_ = false;
  std::exception_ptr error_;
};

// The start entries and model runs of the chunks' records, as the one-thread
// reader records them: a chunk's first record is compared with the last
// record of the chunks before it, and its atoms before its first MODEL
// record are in the model that was in force at the end of those chunks.
void Join(const std::vector<Chunk>& chunks, std::size_t kept, ResidueStarts& starts,
          ModelRuns* models) {
  bool any = false;
  ResidueKey last;
  std::int32_t model = 1;
  for (std::size_t k = 0; k < kept; ++k) {
    const Chunk& chunk = chunks[k];
    if (chunk.records > 0) {
      if (!any || chunk.first != last) starts.push_back(static_cast<std::int32_t>(chunk.offset));
      for (std::size_t local : chunk.breaks)
        starts.push_back(static_cast<std::int32_t>(chunk.offset + local));
      last = chunk.last;
      any = true;
    }
    if (!models) continue;
    std::size_t from = 0;  // the first atom of the run of atoms in `model`
    for (const ModelMark& mark : chunk.marks) {
      if (mark.atom > from) NoteModel(*models, chunk.offset + from, model);
      model = mark.model;
      from = mark.atom;
    }
    if (chunk.records > from) NoteModel(*models, chunk.offset + from, model);
  }
  if (!any) starts.push_back(0);
}

}  // namespace

ChunkedEnd ReadPdbChunks(const ReadAt& read, std::uint64_t size,
                         const std::vector<std::uint64_t>& cuts, unsigned threads, AtomList& atoms,
                         ResidueStarts& starts, ModelRuns* models) {
  // Room for every record that `size` bytes can hold: each takes at least
  // 54 bytes and a line feed. The list must not move while workers build.
  const std::uint64_t most = size / (kAtomLineMinLength + 1) + 1;
  if (most > atoms.max_size() - atoms.size()) return ChunkedEnd::declined;
  if (atoms.capacity() - atoms.size() < most) {
    try {
      atoms.reserve(atoms.size() + static_cast<std::size_t>(most));
    } catch (const std::bad_alloc&) {
      return ChunkedEnd::declined;
    } catch (const std::length_error&) {
      return ChunkedEnd::declined;
    }
  }
  std::vector<Chunk> chunks(cuts.size() + 1);
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    chunks[k].end = cuts[k];
    chunks[k + 1].begin = cuts[k];
  }
  threads = static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), chunks.size()));
  ChunkedRead reading(read, chunks, atoms, models != nullptr);
  if (!reading.Run(threads)) return ChunkedEnd::declined;
  Join(chunks, reading.kept(), starts, models);
  return chunks[reading.kept() - 1].failed ? ChunkedEnd::read_failed : ChunkedEnd::ok;
}

unsigned ReadThreads(const ReadOptions& options) {
  unsigned threads = options.threads;
  if (threads == 0) threads = std::thread::hardware_concurrency();
  return std::clamp(threads, 1u, kMostReadThreads);
}

namespace {

// An open file, closed when it goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::ptrdiff_t ReadFileAt(int fd, char* buffer, std::size_t capacity, std::uint64_t offset) {
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, capacity, static_cast<off_t>(offset));
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

}  // namespace

std::optional<ReadStatus> ReadPdbFileInChunks(const char* path, std::uint64_t size,
                                              const ReadOptions& options, AtomList& atoms,
                                              ResidueStarts& starts, ModelRuns* models) {
  const unsigned threads = ReadThreads(options);
  const std::uint64_t chunk = std::max<std::size_t>(options.chunk_bytes, 1);
  if (threads < 2 || std::strcmp(path, "-") == 0 || size / 2 < chunk) return std::nullopt;
  int opened;
  do {
    opened = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (opened < 0 && errno == EINTR);
  const FileDescriptor fd(opened);
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  unsigned char magic[2];
  if (ReadFileAt(fd.get(), reinterpret_cast<char*>(magic), 2, 0) == 2 && magic[0] == 0x1f &&
      magic[1] == 0x8b) {
    return std::nullopt;  // gzip: inflated on the calling thread
  }
  const auto file_size = static_cast<std::uint64_t>(info.st_size);
  std::vector<std::uint64_t> cuts;
  for (std::uint64_t at = chunk; at < file_size; at += chunk) cuts.push_back(at);
  const int descriptor = fd.get();
  const ReadAt read = [descriptor](char* buffer, std::size_t capacity, std::uint64_t offset) {
    return ReadFileAt(descriptor, buffer, capacity, offset);
  };
  switch (ReadPdbChunks(read, file_size, cuts, threads, atoms, starts, models)) {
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
