#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <quelltor/geometry/hydrogen.hpp>
#include <quelltor/threads.hpp>

#include "geometry/extended_steps.hpp"
#include "lists/record_slots.hpp"
#include "numeric/extended.hpp"

namespace quelltor {

void PlaceHydrogen(const float* previous_c, const float* n, const float* ca, float* hydrogen) {
  steps::PlaceHydrogen<Extended>(previous_c, n, ca, hydrogen);
}

bool PlaceBondedHydrogen(const float* previous_c, const float* n, const float* ca, float longest,
                         float* hydrogen) {
  return steps::PlaceBondedHydrogen<Extended>(previous_c, n, ca, longest, hydrogen);
}

int pl_h(const std::vector<float>& previous_c, const std::vector<float>& n,
         const std::vector<float>& ca, std::vector<float>& hydrogen) {
  PlaceHydrogen(previous_c.data(), n.data(), ca.data(), hydrogen.data());
  return 1;
}

namespace {

// Worker threads from this many residue pairs on: fewer take less time than
// starting the threads.
constexpr std::size_t kThreadedPairs = 8192;
constexpr unsigned kMostThreads = 8;
// The records lie far apart in a large list: residue i + 1's first record is
// asked for this many pairs ahead of use.
constexpr std::size_t kAhead = 8;

void PrefetchAhead(const AtomList& atoms, const ResidueStarts& starts, std::size_t i) {
  if (i + 1 + kAhead < starts.size()) {
    const auto ahead = static_cast<std::size_t>(starts[i + 1 + kAhead]);
    if (ahead < atoms.size()) __builtin_prefetch(&atoms[ahead]);
  }
}

// Entry i: the hydrogen of the pair (i, i + 1), or the fallback copy.
ResUnit Entry(const AtomList& atoms, const ResidueStarts& starts, std::size_t i) {
  const auto p = static_cast<std::size_t>(starts[i]);
  const auto q = static_cast<std::size_t>(starts[i + 1]);
  if (q + 2 < atoms.size()) {
    const ResUnit& nitrogen = atoms[q];
    ResUnit entry{nitrogen.chainID,      nitrogen.iCode,   nitrogen.resSeq,
                  std::vector<float>(3), std::string("H"), nitrogen.resName};
    pl_h(atoms[p + 2].coord, nitrogen.coord, atoms[q + 1].coord, entry.coord);
    return entry;
  }
  const ResUnit& first = atoms[p];
  return ResUnit{first.chainID, first.iCode,      first.resSeq,
                 first.coord,   std::string("H"), first.resName};
}

// The entries cut into one range per thread. The list grows on one thread
// only: the calling thread appends each range's default records, in order,
// once its thread has had the range's pages faulted in; then the thread
// builds its entries in place. Each entry is computed exactly as on one
// thread, so the list is the same.
void PlaceOnThreads(const AtomList& atoms, const ResidueStarts& starts, HydrogenList& hydrogens,
                    std::size_t pairs, unsigned threads) {
  ResUnit* const slots = hydrogens.data() + hydrogens.size();  // reserved: never moves
  auto first = [pairs, threads](unsigned t) { return pairs * t / threads; };
  auto fill = [&](unsigned t) {
    for (std::size_t i = first(t); i < first(t + 1); ++i) {
      PrefetchAhead(atoms, starts, i);
      slots[i] = Entry(atoms, starts, i);
    }
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<char> faulted(threads, 0);
  unsigned built = 0;  // ranges with their default records
  bool stop = false;
  std::exception_ptr error;
  std::vector<std::thread> workers;
  auto work = [&](unsigned t) {
    try {
      PrefaultRecords(slots + first(t), first(t + 1) - first(t));
      std::unique_lock<std::mutex> lock(mutex);
      faulted[t] = 1;
      changed.notify_all();
      changed.wait(lock, [&] { return built > t || stop; });
      if (stop) return;
      lock.unlock();
      fill(t);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex);
      if (!error) error = std::current_exception();
      faulted[t] = 1;  // the calling thread must not wait for it
      changed.notify_all();
    }
  };
  try {
    for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work, t);
  } catch (const std::system_error&) {
    // The calling thread fills the ranges of threads that did not start.
  }
  const auto started = static_cast<unsigned>(workers.size());
  faulted[0] = 1;
  for (unsigned t = started + 1; t < threads; ++t) faulted[t] = 1;
  try {
    for (unsigned t = 0; t < threads; ++t) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return faulted[t] != 0; });
      }
      for (std::size_t n = first(t + 1) - first(t); n > 0; --n)
        hydrogens.emplace_back(BlankRecord{});
      const std::lock_guard<std::mutex> lock(mutex);
      built = t + 1;
      changed.notify_all();
    }
    fill(0);
    for (unsigned t = started + 1; t < threads; ++t) fill(t);
  } catch (...) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stop = true;
      changed.notify_all();
    }
    for (std::thread& worker : workers) worker.join();
    throw;
  }
  for (std::thread& worker : workers) worker.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace

void PlaceHydrogens(const AtomList& atoms, const ResidueStarts& starts, HydrogenList& hydrogens,
                    unsigned threads) {
  if (starts.size() < 2) return;
  const std::size_t pairs = starts.size() - 1;
  hydrogens.reserve(hydrogens.size() + pairs);
  threads = ThreadsUpTo(threads, kMostThreads);
  if (threads > 1 && pairs >= kThreadedPairs) {
    PlaceOnThreads(atoms, starts, hydrogens, pairs, threads);
    return;
  }
  for (std::size_t i = 0; i < pairs; ++i) {
    PrefetchAhead(atoms, starts, i);
    hydrogens.push_back(Entry(atoms, starts, i));
  }
}

int plus_h(const AtomList& atoms, const ResidueStarts& starts, HydrogenList& hydrogens) {
  PlaceHydrogens(atoms, starts, hydrogens, ThreadsFromEnvironment());
  return 1;
}

}  // namespace quelltor
