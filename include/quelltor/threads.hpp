#pragma once
// The number of worker threads that the environment asks for, and that a
// stage starts; and work shared among them.

#include <system_error>
#include <thread>
#include <vector>

namespace quelltor {

/// QUELLTOR_THREADS as a number of threads: a whole number from 1 up (a
/// larger one than any stage starts reads as that stage's most), or 0 when
/// it is unset or anything else, which leaves the choice to each stage.
unsigned ThreadsFromEnvironment();

/// The threads a stage starts when `asked` for that many, 0 meaning one per
/// processor: from 1 up to `most`.
unsigned ThreadsUpTo(unsigned asked, unsigned most);

/// Runs `work` on the calling thread and on up to `threads` - 1 more, and
/// returns once every one has ended. `work` takes its parts from what it
/// shares with the others (a counter, say) until none is left, so a thread
/// that cannot be started, or that the machine's other work holds up, leaves
/// its share to those that run.
template <class Work>
void RunOnThreads(unsigned threads, const Work& work) {
  std::vector<std::thread> workers;
  try {
    for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads: the work is shared among those that run.
  }
  work();
  for (std::thread& worker : workers) worker.join();
}

}  // namespace quelltor
