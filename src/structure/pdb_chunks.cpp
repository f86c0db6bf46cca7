#include "structure/pdb_chunks.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <quelltor/structure/pdb_record.hpp>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "structure/model_record.hpp"

namespace quelltor {
namespace {

constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();
// Blocks as large as the one-thread reader's.
constexpr std::size_t kBlock = std::size_t{1} << 18;
constexpr std::size_t kKeep = kAtomLineMinLength;

// The lines that start at offsets in [begin, end), each cut to its head (the
// first min(length, 54) bytes) as LineSplitter cuts it. A line starts at 0
// and after every line feed, so a chunk's first line is found from the byte
// before `begin`; its last line may run past `end`, and only its head is
// read there. A failed read ends the input as the one-thread reader's does:
// the bytes before it count, a partial last line included. `stop_at` makes
// a read fail at that offset, so that a second pass ends where the first did.
class ChunkLines {
 public:
  ChunkLines(const ReadAt& read, std::uint64_t begin, std::uint64_t end, std::uint64_t stop_at,
             std::vector<char>& buffer)
      : read_(read),
        end_(end),
        limit_(std::min(stop_at, end == kNoEnd ? kNoEnd : end + (kKeep - 1))),
        stop_at_(stop_at),
        buffer_(buffer),
        file_pos_(begin == 0 ? 0 : begin - 1) {
    carry_.reserve(kKeep);
    done_ = begin >= end || (begin > 0 && !SeekFirstLine());
  }

  bool next(std::string_view& head) {
    if (done_) return false;
    if (file_pos_ + pos_ >= end_) {  // the next line belongs to the next chunk
      done_ = true;
      return false;
    }
    bool carrying = false;  // some bytes of this line came from an earlier block
    carry_.clear();
    for (;;) {
      if (pos_ == len_ && !Refill()) {
        done_ = true;
        if (!carrying) return false;
        head = carry_;
        return true;
      }
      const char* start = buffer_.data() + pos_;
      const std::size_t avail = len_ - pos_;
      const void* found = std::memchr(start, '\n', avail);
      const std::size_t len =
          found ? static_cast<std::size_t>(static_cast<const char*>(found) - start) : avail;
      if (found && !carrying) {
        head = std::string_view(start, std::min(len, kKeep));
        pos_ += len + 1;
        return true;
      }
      carry_.append(start, std::min(len, kKeep - carry_.size()));
      carrying = true;
      pos_ += found ? len + 1 : len;
      if (found) {
        head = carry_;
        return true;
      }
    }
  }

  bool failed() const { return failed_; }
  std::uint64_t failed_at() const { return failed_at_; }

 private:
  // Past the line feed that ends the line before `begin`; false when no
  // line starts in the chunk.
  bool SeekFirstLine() {
    for (;;) {
      if (pos_ == len_ && !Refill()) return false;
      const std::uint64_t here = file_pos_ + pos_;
      if (here + 1 >= end_) return false;  // a line feed here starts the next chunk's line
      const std::size_t span =
          static_cast<std::size_t>(std::min<std::uint64_t>(len_ - pos_, end_ - 1 - here));
      const char* start = buffer_.data() + pos_;
      if (const void* found = std::memchr(start, '\n', span)) {
        pos_ += static_cast<std::size_t>(static_cast<const char*>(found) - start) + 1;
        return true;
      }
      pos_ += span;
    }
  }

  // The next block; false at the end of the input, at the read limit, or
  // at a failed read. A read that fails after handing out some bytes fails
  // only when the bytes after them are needed: a chunk whose lines end
  // before the failure is whole.
  bool Refill() {
    file_pos_ += len_;
    pos_ = len_ = 0;
    if (fail_next_) {
      Fail(file_pos_);
      return false;
    }
    if (ended_) return false;
    if (file_pos_ >= limit_) {
      if (file_pos_ >= stop_at_) Fail(stop_at_);
      ended_ = true;
      return false;
    }
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), limit_ - file_pos_));
    while (len_ < want) {
      const std::ptrdiff_t got = read_(buffer_.data() + len_, want - len_, file_pos_ + len_);
      if (got < 0) {
        fail_next_ = true;
        break;
      }
      if (got == 0) {
        ended_ = true;
        break;
      }
      len_ += static_cast<std::size_t>(got);
    }
    if (len_ == 0 && fail_next_) {
      Fail(file_pos_);
      return false;
    }
    return len_ > 0;
  }

  void Fail(std::uint64_t at) {
    fail_next_ = false;
    failed_ = true;
    failed_at_ = at;
    ended_ = true;
  }

  const ReadAt& read_;
  const std::uint64_t end_;
  const std::uint64_t limit_;  // no read reaches this offset
  const std::uint64_t stop_at_;
  std::vector<char>& buffer_;
  std::uint64_t file_pos_;  // offset of buffer_[0]
  std::size_t pos_ = 0;     // next byte in the buffer
  std::size_t len_ = 0;     // bytes in the buffer
  bool ended_ = false;      // nothing more to read
  bool fail_next_ = false;  // the read after the buffer's bytes failed
  bool done_ = false;       // no more lines
  bool failed_ = false;
  std::uint64_t failed_at_ = 0;
  std::string carry_;  // head of a line that crosses a block boundary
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
  // First pass.
  std::size_t records = 0;
  bool failed = false;
  std::uint64_t failed_at = 0;
  // Second pass.
  std::size_t offset = 0;           // of its first record among this call's
  std::vector<std::size_t> breaks;  // its records after the first that start a residue
  ResidueKey first, last;           // of its first and last record
  std::vector<ModelMark> marks;     // the last MODEL record before each atom that has one
  bool agrees = false;              // the second pass found what the first counted
};

void CountChunk(const ReadAt& read, Chunk& chunk, std::vector<char>& buffer) {
  ChunkLines lines(read, chunk.begin, chunk.end, kNoEnd, buffer);
  std::string_view head;
  std::size_t records = 0;
  while (lines.next(head)) records += IsAtomRecord(head) ? 1 : 0;
  chunk.records = records;
  chunk.failed = lines.failed();
  chunk.failed_at = lines.failed_at();
}

// Builds the chunk's records into `slots`, where its count of default
// records stands, with the residue breaks and MODEL records between them.
void FillChunk(const ReadAt& read, Chunk& chunk, ResUnit* slots, bool keep_models,
               std::vector<char>& buffer) {
  ChunkLines lines(read, chunk.begin, chunk.end, chunk.failed ? chunk.failed_at : kNoEnd, buffer);
  std::string_view head;
  std::size_t n = 0;
  std::int32_t model;
  while (lines.next(head)) {
    if (IsAtomRecord(head)) {
      if (n == chunk.records) return;  // more than counted: the file changed
      ResUnit& record = slots[n];
      record = AtomRecord(head);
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
  chunk.agrees = n == chunk.records && lines.failed() == chunk.failed &&
                 (!chunk.failed || lines.failed_at() == chunk.failed_at);
}

// Asks the system for the pages of `count` records at `first` before they
// are written, so that the work of the page faults is shared by the
// workers (a hint: where the system does not know it, nothing changes but
// the speed). The contents stay as they are.
void Prefault(ResUnit* first, std::size_t count) {
#ifdef MADV_POPULATE_WRITE
  if (count == 0) return;
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(first) & ~(page - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(first + count);
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  static_cast<void>(first);
  static_cast<void>(count);
#endif
}

// Threads that run one function each and are joined when the group goes;
// the first exception of any of them is kept for the caller. Fewer threads
// than asked for when the system refuses more.
class WorkerGroup {
 public:
  WorkerGroup() = default;
  WorkerGroup(const WorkerGroup&) = delete;
  WorkerGroup& operator=(const WorkerGroup&) = delete;
  ~WorkerGroup() { join(); }

  template <class Work>
  void start(unsigned count, Work work, std::function<void()> on_error) {
    for (unsigned t = 0; t < count; ++t) {
      try {
        threads_.emplace_back([this, work, on_error] {
          try {
            work();
          } catch (...) {
            {
              const std::lock_guard<std::mutex> lock(mutex_);
              if (!error_) error_ = std::current_exception();
            }
            on_error();
          }
        });
      } catch (const std::system_error&) {
        break;
      }
    }
  }

  std::size_t size() const { return threads_.size(); }

  void join() {
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  // After join: the first exception, if any, reaches the caller.
  void rethrow() {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::exception_ptr error_;
};

// The second pass. The atom list can grow only on the calling thread, so it
// appends each chunk's default records in chunk order while the workers
// fill the chunks it has appended: a worker takes the next chunk, has its
// pages faulted in, waits until its records stand, then fills them.
class FillPass {
 public:
  FillPass(const ReadAt& read, std::vector<Chunk>& chunks, std::size_t kept, AtomList& atoms,
           bool keep_models)
      : read_(read),
        chunks_(chunks),
        kept_(kept),
        atoms_(atoms),
        first_(atoms.size()),
        slots_(atoms.data() + atoms.size()),
        keep_models_(keep_models),
        faulted_(kept, 0) {}

  void Run(unsigned threads) {
    WorkerGroup workers;
    workers.start(
        threads, [this] { Work(); }, [this] { Abort(); });
    if (workers.size() == 0) {
      std::vector<char> buffer(kBlock);
      for (std::size_t k = 0; k < kept_; ++k) {
        Chunk& chunk = chunks_[k];
        atoms_.resize(first_ + chunk.offset + chunk.records);
        FillChunk(read_, chunk, slots_ + chunk.offset, keep_models_, buffer);
      }
      return;
    }
    for (std::size_t k = 0; k < kept_; ++k) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        faulted_ready_.wait(lock, [this, k] { return faulted_[k] != 0 || aborted_; });
        if (aborted_) break;
      }
      const Chunk& chunk = chunks_[k];
      atoms_.resize(first_ + chunk.offset + chunk.records);  // within the reserved capacity
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        built_ = k + 1;
      }
      built_ready_.notify_all();
    }
    workers.join();
    workers.rethrow();
  }

 private:
  void Work() {
    std::vector<char> buffer(kBlock);
    for (;;) {
      const std::size_t k = next_.fetch_add(1, std::memory_order_relaxed);
      if (k >= kept_) return;
      Chunk& chunk = chunks_[k];
      Prefault(slots_ + chunk.offset, chunk.records);
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        faulted_[k] = 1;
      }
      faulted_ready_.notify_one();
      {
        std::unique_lock<std::mutex> lock(mutex_);
        built_ready_.wait(lock, [this, k] { return built_ > k || aborted_; });
        if (aborted_) return;
      }
      FillChunk(read_, chunk, slots_ + chunk.offset, keep_models_, buffer);
    }
  }

  void Abort() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      aborted_ = true;
    }
    faulted_ready_.notify_all();
    built_ready_.notify_all();
  }

  const ReadAt& read_;
  std::vector<Chunk>& chunks_;
  const std::size_t kept_;
  AtomList& atoms_;
  const std::size_t first_;
  ResUnit* const slots_;  // where this call's records go; the list never moves
  const bool keep_models_;
  std::atomic<std::size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable faulted_ready_;  // a worker had a chunk's pages faulted in
  std::condition_variable built_ready_;    // the records of more chunks stand
  std::vector<char> faulted_;
  std::size_t built_ = 0;
  bool aborted_ = false;
};

void CountPass(const ReadAt& read, std::vector<Chunk>& chunks, unsigned threads) {
  std::atomic<std::size_t> next{0};
  auto work = [&read, &chunks, &next] {
    std::vector<char> buffer(kBlock);
    for (;;) {
      const std::size_t k = next.fetch_add(1, std::memory_order_relaxed);
      if (k >= chunks.size()) return;
      CountChunk(read, chunks[k], buffer);
    }
  };
  WorkerGroup workers;
  // The calling thread counts too; the others stop at the first exception.
  workers.start(threads - 1, work, [&next, &chunks] { next.store(chunks.size()); });
  try {
    work();
  } catch (...) {
    next.store(chunks.size());
    workers.join();
    throw;
  }
  workers.join();
  workers.rethrow();
}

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

ChunkedEnd ReadPdbChunks(const ReadAt& read, const std::vector<std::uint64_t>& cuts,
                         unsigned threads, AtomList& atoms, ResidueStarts& starts,
                         ModelRuns* models) {
  std::vector<Chunk> chunks(cuts.size() + 1);
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    chunks[k].end = cuts[k];
    chunks[k + 1].begin = cuts[k];
  }
  threads = std::max(1u, static_cast<unsigned>(std::min<std::size_t>(threads, chunks.size())));
  CountPass(read, chunks, threads);

  // A failed read ends the input: nothing after the first chunk that met one.
  std::size_t kept = 0;
  std::size_t total = 0;
  while (kept < chunks.size()) {
    Chunk& chunk = chunks[kept++];
    chunk.offset = total;
    total += chunk.records;
    if (chunk.failed) break;
  }
  const bool failed = chunks[kept - 1].failed;

  const std::size_t first = atoms.size();
  if (atoms.capacity() - first < total) atoms.reserve(first + total);
  try {
    FillPass(read, chunks, kept, atoms, models != nullptr).Run(threads);
  } catch (...) {
    atoms.resize(first);
    throw;
  }
  const bool agrees =
      atoms.size() == first + total &&
      std::all_of(chunks.begin(), chunks.begin() + static_cast<std::ptrdiff_t>(kept),
                  [](const Chunk& chunk) { return chunk.agrees; });
  if (!agrees) {
    atoms.resize(first);
    return ChunkedEnd::changed;
  }
  Join(chunks, kept, starts, models);
  return failed ? ChunkedEnd::read_failed : ChunkedEnd::ok;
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
  switch (ReadPdbChunks(read, cuts, threads, atoms, starts, models)) {
    case ChunkedEnd::ok:
      return ReadStatus::ok;
    case ChunkedEnd::read_failed:
      return ReadStatus::read_failed;
    case ChunkedEnd::changed:
      break;
  }
  return std::nullopt;
}

}  // namespace quelltor
