#pragma once
// The machinery of a read on worker threads, chunk by chunk, that the PDB
// and the mmCIF readers share: each chunk is loaded and counted, gets its
// place in the atom list in order, and has its records built there; the
// residue breaks and model runs of the chunks are joined at the end.

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <vector>

#include <quelltor/structure/alt_locs.hpp>
#include <quelltor/structure/model_numbers.hpp>
#include <quelltor/structure/res_unit.hpp>

#include "chunked/chunk_source.hpp"
#include "lists/list_room.hpp"
#include "lists/record_slots.hpp"
#include "platform/placed_thread.hpp"

namespace quelltor {

/// What decides a residue break: consecutive records start a new residue
/// where either differs.
struct ResidueKey {
  std::int32_t res_seq = 0;
  char i_code = ' ';
  bool operator!=(const ResidueKey& other) const {
    return res_seq != other.res_seq || i_code != other.i_code;
  }
};

/// From the chunk's atom `atom` (counted within the chunk) on, the atoms are
/// in model `model`.
struct ModelMark {
  std::size_t atom;
  std::int32_t model;
};

/// The chunk's atom `atom` (counted within the chunk) is of alternate
/// location `alt_loc`.
struct AltLocNote {
  std::size_t atom;
  char alt_loc;
};

/// What a chunk gives the join, and the read needs of it; a format's chunk
/// type adds what it needs of its own. Each on cache lines of its own: the
/// threads note their records in neighbouring chunks all the time.
struct alignas(64) ChunkRecords {
  std::uint64_t begin = 0;
  std::uint64_t end = kNoEnd;
  bool at_start = false;  ///< the read's first chunk, which begins at the plan's start
  std::size_t records = 0;
  /// Nothing after this chunk counts: a read failed in it, or the format
  /// met what only a read in order can settle.
  bool ends_input = false;
  /// A read failed in it (ChunkLineWalker::failed): the input ends there.
  bool read_failed = false;
  /// The offset after the last line it took, where a format that leaves the
  /// rest to a read in order says so; nothing before it is wanted back.
  std::uint64_t consumed_end = kNoEnd;
  std::size_t offset = 0;            ///< of its first record among the call's
  std::vector<std::size_t> breaks;   ///< its records after the first that start a residue
  ResidueKey first, last;            ///< of its first and last record
  std::vector<ModelMark> marks;      ///< in ascending order of atom
  std::vector<AltLocNote> alt_locs;  ///< the atoms of a non-blank one, ascending

  /// Notes record `n` of the chunk (counted from 0), in order.
  void note_record(std::size_t n, const ResidueKey& key) {
    if (n == 0) {
      first = key;
    } else if (key != last) {
      breaks.push_back(n);
    }
    last = key;
  }
  /// Notes record `n` of the chunk's alternate location, where not a blank.
  void note_alt_loc(std::size_t n, char alt_loc) {
    if (alt_loc != ' ') alt_locs.push_back({n, alt_loc});
  }
  /// Notes that the chunk's atoms from `atom` on are in `model`; a later
  /// mark for the same atom replaces the earlier one.
  void note_model(std::size_t atom, std::int32_t model) {
    if (!marks.empty() && marks.back().atom == atom) {
      marks.back().model = model;
    } else {
      marks.push_back({atom, model});
    }
  }
};

/// The read, shared by the calling thread and the workers, all alike. A
/// thread takes the next chunk of the plan, with its bytes from the source
/// (from the byte before the chunk's begin, whether a line starts there, to
/// Format::kTail bytes past its end, for the line that starts in it and
/// ends after it), and counts its records (Format::Count). The chunks get
/// their places in order, as their counts come in; the thread has the pages
/// of its place faulted in. The atom list grows on one thread at a time, so
/// the default records of the chunks are appended in order by whichever
/// thread holds the turn, while the others go on; then each thread builds
/// its chunk's records in place (Format::Fill) from the bytes and what it
/// kept of counting. So a chunk is read once, and the list is not copied
/// while there is room: ReserveRoom for every record before, or else
/// the list grows while no thread builds in it (a stream, read only once).
/// A thread holds one chunk at a time, so the bytes in flight are some
/// chunks per thread. The workers start once a second chunk is there.
///
/// Format gives `Chunk` (derived from ChunkRecords), `Scratch` (what a
/// thread keeps of a chunk from counting to filling, reused for the next),
/// `kTail`, and
///   void Count(const ChunkBytes&, Chunk&, Scratch&) const: sets `records`,
///     `ends_input` (and `consumed_end`);
///   void Fill(const ChunkBytes&, const Scratch&, Chunk&, ResUnit* slots)
///     const: builds the records into their slots and notes them
///     (note_record, note_model).
template <class Format>
class ChunkedRead {
 public:
  using Chunk = typename Format::Chunk;

  /// The chunks, none yet, are appended to `chunks` as they are taken.
  ChunkedRead(const Format& format, ChunkSource& source, const ChunkPlan& plan,
              std::deque<Chunk>& chunks, AtomList& atoms)
      : format_(format),
        source_(source),
        plan_(plan),
        chunks_(chunks),
        atoms_(atoms),
        first_(atoms.size()),
        next_begin_(plan.start),
        room_(atoms.capacity() - atoms.size()),
        slots_(atoms.data() + atoms.size()) {}

  /// On up to `threads` threads, the calling one among them. Without
  /// `grow`, false when the records outgrow the list's reserved room (the
  /// input grew since its size was taken): then nothing stays appended.
  /// Worker exceptions (no memory) reach the caller after every worker has
  /// ended, with nothing appended.
  bool Run(unsigned threads, bool grow) {
    threads_ = std::max(threads, 1u);
    grow_ = grow;
    workers_.reserve(threads_ - 1);
    Work(true);
    for (const pthread_t worker : workers_) pthread_join(worker, nullptr);
    if (error_ || !fits_) atoms_.resize(first_);
    if (error_) std::rethrow_exception(error_);
    return fits_;
  }

  /// The chunks up to and including the first that ends the input.
  std::size_t kept() const { return std::min(kept_, chunks_.size()); }
  /// The records appended.
  std::size_t total() const { return total_; }

 private:
  enum class State : unsigned char { waiting, counted, placed, faulted, built };

  struct Slot {
    State state = State::waiting;
    std::condition_variable ready;  // for the chunk's thread
  };

  // A chunk a thread has taken.
  struct Taken {
    std::size_t k = 0;
    Chunk* chunk = nullptr;
    Slot* slot = nullptr;
    const ChunkBytes* bytes = nullptr;
    bool more = false;  // a chunk after it is to be taken
  };

  static void* RunWorker(void* self) {
    auto& read = *static_cast<ChunkedRead*>(self);
    read.placement_.run_anywhere();
    read.Work(false);
    return nullptr;
  }

  void StartWorkers() {
    for (unsigned t = 1; t < threads_; ++t) {
      pthread_t worker;
      if (!placement_.start(worker, &ChunkedRead::RunWorker, this)) break;  // fewer threads
      workers_.push_back(worker);
    }
  }

  void Work(bool caller) {
    try {
      typename Format::Scratch scratch;
      ChunkBytes own;
      for (;;) {
        Taken t;
        if (!Take(t, own)) return;
        if (caller && !started_) {
          started_ = true;
          if (t.more) StartWorkers();
        }
        Chunk& chunk = *t.chunk;
        format_.Count(*t.bytes, chunk, scratch);
        std::unique_lock<std::mutex> lock(mutex_);
        if (Dropped(t.k)) return Leave(lock, t);  // everything after it is dropped too
        t.slot->state = State::counted;
        Place(lock);
        Build(lock);  // what waited while the list grew
        t.slot->ready.wait(lock, [&] { return t.slot->state == State::placed || Dropped(t.k); });
        if (Dropped(t.k)) return Leave(lock, t);
        ResUnit* slots;
        if (!Touch(lock, slots)) return Leave(lock, t);
        lock.unlock();
        PrefaultRecords(slots + chunk.offset, chunk.records);
        lock.lock();
        Untouch();
        t.slot->state = State::faulted;
        Build(lock);
        t.slot->ready.wait(lock, [&] { return t.slot->state == State::built || aborted_; });
        if (aborted_ || !Touch(lock, slots)) return Leave(lock, t);
        lock.unlock();
        format_.Fill(*t.bytes, scratch, chunk, slots + chunk.offset);
        source_.release(t.k);
        lock.lock();
        Untouch();
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!error_) error_ = std::current_exception();
      Stop();
    }
  }

  // The next chunk of the plan, with its bytes; false when there is none
  // (the plan's or the stream's end, or the input ended in a chunk before).
  bool Take(Taken& t, ChunkBytes& own) {
    std::unique_lock<std::mutex> taking(take_mutex_);
    const std::size_t k = taken_;
    if (no_more_ || !plan_.has(k)) return false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (Dropped(k)) {
        no_more_ = true;
        return false;
      }
      chunks_.emplace_back();
      slots_of_.emplace_back();
      t.chunk = &chunks_.back();
      t.slot = &slots_of_.back();
    }
    ++taken_;
    t.k = k;
    Chunk& chunk = *t.chunk;
    chunk.at_start = k == 0;
    chunk.begin = next_begin_;
    chunk.end = plan_.end_of(k, chunk.begin);
    next_begin_ = chunk.end;
    const std::uint64_t base = chunk.at_start ? chunk.begin : chunk.begin - 1;
    const std::uint64_t limit = chunk.end == kNoEnd ? kNoEnd : chunk.end + Format::kTail;
    t.more = plan_.has(k + 1);
    if (!source_.in_order()) {
      taking.unlock();
      t.bytes = &source_.load(k, base, limit, own);
      return true;
    }
    t.bytes = &source_.load(k, base, limit, own);
    // A stream that ends before this chunk does starts no line after it.
    if (t.bytes->stop != ChunkBytes::Stop::enough && t.bytes->base + t.bytes->size() < chunk.end) {
      no_more_ = true;
      t.more = false;
    }
    return true;
  }

  // Under the lock: the thread leaves with its chunk unbuilt.
  void Leave(std::unique_lock<std::mutex>& lock, const Taken& t) {
    lock.unlock();
    source_.release(t.k);
  }

  // Under the lock: the offsets of the chunks counted so far in order.
  // Nothing after a chunk that ends the input counts.
  void Place(std::unique_lock<std::mutex>& lock) {
    if (growing_) return;  // the thread that grows the list places on after
    while (placed_ < kept_ && placed_ < slots_of_.size() &&
           slots_of_[placed_].state == State::counted) {
      Chunk& chunk = chunks_[placed_];
      if (total_ + chunk.records > room_ && !Grow(lock, total_ + chunk.records)) return;
      chunk.offset = total_;
      total_ += chunk.records;
      if (chunk.consumed_end != kNoEnd) source_.settled(chunk.consumed_end);
      slots_of_[placed_].state = State::placed;
      slots_of_[placed_].ready.notify_one();
      ++placed_;
      if (chunk.ends_input) {
        kept_ = placed_;
        for (std::size_t k = kept_; k < slots_of_.size(); ++k) slots_of_[k].ready.notify_one();
      }
    }
  }

  // Under the lock: room for `records` records from the first of this call,
  // once no thread touches the list; false when the read stops instead.
  bool Grow(std::unique_lock<std::mutex>& lock, std::size_t records) {
    if (!grow_) {
      fits_ = false;
      Stop();
      return false;
    }
    growing_ = true;
    quiet_.wait(lock, [&] { return aborted_ || (touching_ == 0 && !building_); });
    bool grown = false;
    if (!aborted_) {
      try {
        // Doubling, so that a list grown chunk by chunk is copied rarely.
        atoms_.reserve(first_ + std::max(records, 2 * room_));
        AdviseHugePages(atoms_.data(), atoms_.capacity() * sizeof(ResUnit));
        slots_ = atoms_.data() + first_;
        room_ = atoms_.capacity() - first_;
        grown = true;
      } catch (...) {
        growing_ = false;
        grown_.notify_all();
        throw;
      }
    }
    growing_ = false;
    grown_.notify_all();
    return grown;
  }

  // Under the lock: where the records of this call start, for a thread that
  // is to write to them until Untouch(); false when the read stops.
  bool Touch(std::unique_lock<std::mutex>& lock, ResUnit*& slots) {
    grown_.wait(lock, [&] { return aborted_ || !growing_; });
    if (aborted_) return false;
    ++touching_;
    slots = slots_;
    return true;
  }

  void Untouch() {
    if (--touching_ == 0 && growing_) quiet_.notify_one();
  }

  // Under the lock: appends the default records of the faulted chunks in
  // order, unless another thread holds the turn. The list only grows within
  // its reserved room, so the slots never move.
  void Build(std::unique_lock<std::mutex>& lock) {
    if (building_) return;  // the thread at it finds this chunk faulted
    building_ = true;
    while (!aborted_ && !growing_ && built_ < kept_ && built_ < slots_of_.size() &&
           slots_of_[built_].state == State::faulted) {
      const std::size_t records = chunks_[built_].records;
      lock.unlock();
      for (std::size_t n = records; n > 0; --n) atoms_.emplace_back(BlankRecord{});
      lock.lock();
      slots_of_[built_].state = State::built;
      slots_of_[built_].ready.notify_one();
      ++built_;
    }
    building_ = false;
    if (growing_) quiet_.notify_one();
  }

  // Under the lock: chunk k is not to be read on.
  bool Dropped(std::size_t k) const { return aborted_ || k >= kept_; }

  // Under the lock: every thread leaves at its next look.
  void Stop() {
    aborted_ = true;
    for (Slot& slot : slots_of_) slot.ready.notify_one();
    grown_.notify_all();
    quiet_.notify_all();
  }

  const Format& format_;
  ChunkSource& source_;
  const ChunkPlan& plan_;
  std::deque<Chunk>& chunks_;
  AtomList& atoms_;
  const std::size_t first_;
  unsigned threads_ = 1;
  bool grow_ = false;
  ThreadPlacement placement_;  // of the workers, away from the calling thread
  std::vector<pthread_t> workers_;
  bool started_ = false;  // the calling thread's own
  // Under the lock for taking.
  std::mutex take_mutex_;
  std::size_t taken_ = 0;
  std::uint64_t next_begin_;
  bool no_more_ = false;
  // The rest under the lock.
  std::mutex mutex_;
  std::size_t room_;
  ResUnit* slots_;             // where this call's records go; moves only while the list grows
  std::deque<Slot> slots_of_;  // of the chunks
  std::size_t kept_ = static_cast<std::size_t>(-1);
  std::size_t placed_ = 0;  // chunks with their offsets
  std::size_t total_ = 0;   // records of the placed chunks
  std::size_t built_ = 0;   // chunks with their default records
  bool building_ = false;
  bool growing_ = false;
  std::size_t touching_ = 0;       // threads that prefault or fill their records
  std::condition_variable grown_;  // for the threads that wait out a growth
  std::condition_variable quiet_;  // for the thread that grows the list
  bool fits_ = true;
  bool aborted_ = false;
  std::exception_ptr error_;
};

/// Where the joined records stand: `base` records of the same grouping come
/// before them (start entries and model runs count from its first record);
/// `any` when one of those is there, `last` its key; `model` is the model in
/// force before the first chunk's first mark.
struct JoinFrom {
  std::size_t base = 0;
  bool any = false;
  ResidueKey last;
  std::int32_t model = 1;
};

/// The start entries, model runs and alternate locations of the chunks'
/// records, as the one-thread readers record them: a chunk's first record is
/// compared with the last record before it, and its atoms before its first
/// mark are in the model in force at the end of what came before.
template <class Chunks>
void JoinChunks(const Chunks& chunks, std::size_t kept, JoinFrom from, ResidueStarts& starts,
                ModelRuns* models, AltLocs* alt_locs = nullptr) {
  bool any = from.any;
  ResidueKey last = from.last;
  std::int32_t model = from.model;
  for (std::size_t k = 0; k < kept; ++k) {
    const ChunkRecords& chunk = chunks[k];
    const std::size_t offset = from.base + chunk.offset;
    if (chunk.records > 0) {
      if (!any || chunk.first != last) starts.push_back(static_cast<std::int32_t>(offset));
      for (std::size_t local : chunk.breaks)
        starts.push_back(static_cast<std::int32_t>(offset + local));
      last = chunk.last;
      any = true;
    }
    if (alt_locs) {
      for (const AltLocNote& note : chunk.alt_locs)
        alt_locs->push_back({static_cast<std::int32_t>(offset + note.atom), note.alt_loc});
    }
    if (!models) continue;
    std::size_t from_atom = 0;  // the first atom of the run of atoms in `model`
    for (const ModelMark& mark : chunk.marks) {
      if (mark.atom > from_atom) NoteModel(*models, offset + from_atom, model);
      model = mark.model;
      from_atom = mark.atom;
    }
    if (chunk.records > from_atom) NoteModel(*models, offset + from_atom, model);
  }
}

/// How a read on worker threads ended.
enum class ChunkedEnd {
  ok,           ///< every chunk of the plan was read, or the format stopped them
  read_failed,  ///< a read failed; the records before it were appended
  declined,     ///< the records would not fit the room reserved from the size
                ///< (the input grew, or no such room was to be had); nothing
                ///< was appended: read on one thread instead
};

/// What a read on worker threads leaves, whatever its format.
struct ChunkedOutcome {
  ChunkedEnd end = ChunkedEnd::ok;
  std::size_t records = 0;  ///< records appended
};

/// The steps of every chunked read: room for `room` records (without it,
/// and without `grow`, declined), the chunks of `plan` from `source` on up
/// to `threads` threads (ChunkedRead), and their start entries, model runs
/// and alternate locations joined as `from` says. `chunks` keeps the chunks up to the first
/// that ends the input, for what a format wants of them besides.
template <class Format>
ChunkedOutcome RunChunkedRead(const Format& format, ChunkSource& source, const ChunkPlan& plan,
                              unsigned threads, std::uint64_t room, bool grow, const JoinFrom& from,
                              AtomList& atoms, ResidueStarts& starts, ModelRuns* models,
                              AltLocs* alt_locs, std::deque<typename Format::Chunk>& chunks) {
  if (!ReserveRoom(atoms, room) && !grow) return {ChunkedEnd::declined, 0};
  ChunkedRead<Format> reading(format, source, plan, chunks, atoms);
  if (!reading.Run(threads, grow)) return {ChunkedEnd::declined, 0};
  chunks.resize(reading.kept());
  JoinChunks(chunks, chunks.size(), from, starts, models, alt_locs);
  return {chunks.back().read_failed ? ChunkedEnd::read_failed : ChunkedEnd::ok, reading.total()};
}

}  // namespace quelltor
