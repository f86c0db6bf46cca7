#include <algorithm>
#include <cstdlib>
#include <thread>

#include <quelltor/threads.hpp>

namespace quelltor {

unsigned ThreadsFromEnvironment() {
  // Beyond what any stage starts; saturating, so that no number overflows.
  constexpr unsigned long kMost = 1u << 16;
  const char* text = std::getenv("QUELLTOR_THREADS");
  if (!text || !*text) return 0;
  unsigned long threads = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return 0;
    threads = std::min<unsigned long>(threads * 10 + static_cast<unsigned long>(*c - '0'), kMost);
  }
  return static_cast<unsigned>(threads);
}

unsigned ThreadsUpTo(unsigned asked, unsigned most) {
  const unsigned threads = asked == 0 ? std::thread::hardware_concurrency() : asked;
  return std::clamp(threads, 1u, most);
}

}  // namespace quelltor
