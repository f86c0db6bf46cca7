#pragma once
// The machinery of a read on worker threads, chunk by chunk, that the PDB
// and the mmCIF readers share: each chunk is loaded and counted, gets its
// place in the atom list in order, and has its records built there; the
// residue breaks and model runs of the chunks are joined at the end.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <quelltor/structure/model_numbers.hpp>
#include <quelltor/structure/res_unit.hpp>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "structure/read_at.hpp"
#include "structure/record_slots.hpp"

namespace quelltor {

/// The end of the input, where it is not known.
inline constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();

/// The bytes of the input that one chunk's lines need.
struct ChunkBytes {
  enum class Stop { end_of_input, enough, failed };

  std::vector<char> bytes;
  std::uint64_t base = 0;  ///< offset of bytes[0]
  Stop stop = Stop::enough;
};

/// Reads the input from `base` up to `limit` (to its end for kNoEnd) into
/// `out`, and how the reading stopped.
void LoadBytes(const ReadAt& read, std::uint64_t base, std::uint64_t limit, ChunkBytes& out);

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

/// What a chunk gives the join, and the read needs of it; a format's chunk
/// type adds what it needs of its own. Each on cache lines of its own: the
/// threads note their records in neighbouring chunks all the time.
struct alignas(64) ChunkRecords {
  std::uint64_t begin = 0;
  std::uint64_t end = kNoEnd;
  std::size_t records = 0;
  /// Nothing after this chunk counts: a read failed in it, or the format
  /// met what only a read in order can settle.
  bool ends_input = false;
  std::size_t offset = 0;           ///< of its first record among the call's
  std::vector<std::size_t> breaks;  ///< its records after the first that start a residue
  ResidueKey first, last;           ///< of its first and last record
  std::vector<ModelMark> marks;     ///< in ascending order of atom

  /// Notes record `n` of the chunk (counted from 0), in order.
  void note_record(std::size_t n, const ResidueKey& key) {
    if (n == 0) {
      first = key;
    } else if (key != last) {
      breaks.push_back(n);
    }
    last = key;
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

/// Makes room in `atoms` for `most` more records, so that the list never
/// moves while workers build in it; false where that much is not to be had.
bool ReserveRecordRoom(AtomList& atoms, std::uint64_t most);

/// The read, shared by the calling thread and the workers, all alike. A
/// thread takes the next chunk, loads its bytes and counts its records
/// (Format::Count). The chunks get their places in order, as their counts
/// come in; the thread has the pages of its place faulted in. The atom list
/// grows on one thread at a time, so the default records of the chunks are
/// appended in order by whichever thread holds the turn, while the others go
/// on; then each thread builds its chunk's records in place (Format::Fill)
/// from the bytes it kept. So a chunk is read once, and the list is never
/// copied. The list must have room for every record (ReserveRecordRoom).
///
/// Format gives `Chunk` (derived from ChunkRecords), `Scratch` (what a
/// thread keeps of a chunk from counting to filling, reused for the next),
/// and
///   void Count(const ReadAt&, Chunk&, Scratch&) const: loads the chunk's
///     bytes, sets `records` and `ends_input`;
///   void Fill(const Scratch&, Chunk&, ResUnit* slots) const: builds the
///     records into their slots and notes them (note_record, note_model).
template <class Format>
class ChunkedRead {
 public:
  using Chunk = typename Format::Chunk;

  ChunkedRead(const Format& format, const ReadAt& read, std::vector<Chunk>& chunks, AtomList& atoms)
      : format_(format),
        read_(read),
        chunks_(chunks),
        atoms_(atoms),
        first_(atoms.size()),
        room_(atoms.capacity() - atoms.size()),
        slots_(atoms.data() + atoms.size()),
        states_(chunks.size(), State::waiting),
        ready_(std::make_unique<std::condition_variable[]>(chunks.size())),
        kept_(chunks.size()) {}

  /// On `threads` threads, the calling one among them. False when the
  /// records outgrow the list's reserved room (the input grew since its size
  /// was taken): then nothing stays appended. Worker exceptions (no memory)
  /// reach the caller after every worker has ended, with nothing appended.
  bool Run(unsigned threads) {
    threads = static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), chunks_.size()));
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

  /// The chunks up to and including the first that ends the input.
  std::size_t kept() const { return kept_; }
  /// The records appended.
  std::size_t total() const { return total_; }

 private:
  enum class State : unsigned char { waiting, counted, placed, faulted, built };

  void Work() {
    try {
      typename Format::Scratch scratch;
      for (;;) {
        const std::size_t k = next_.fetch_add(1, std::memory_order_relaxed);
        if (k >= chunks_.size()) return;
        Chunk& chunk = chunks_[k];
        format_.Count(read_, chunk, scratch);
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
        format_.Fill(scratch, chunk, slots_ + chunk.offset);
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!error_) error_ = std::current_exception();
      Stop();
    }
  }

  // Under the lock: the offsets of the chunks counted so far in order.
  // Nothing after a chunk that ends the input counts.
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
      if (chunk.ends_input) {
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

  const Format& format_;
  const ReadAt& read_;
  std::vector<Chunk>& chunks_;
  AtomList& atoms_;
  const std::size_t first_;
  const std::size_t room_;
  ResUnit* const slots_;              // where this call's records go; the list never moves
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

/// The start entries and model runs of the chunks' records, as the
/// one-thread readers record them: a chunk's first record is compared with
/// the last record before it, and its atoms before its first mark are in the
/// model in force at the end of what came before.
template <class Chunk>
void JoinChunks(const std::vector<Chunk>& chunks, std::size_t kept, JoinFrom from,
                ResidueStarts& starts, ModelRuns* models) {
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

}  // namespace quelltor
