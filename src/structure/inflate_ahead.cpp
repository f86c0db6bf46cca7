#include "structure/inflate_ahead.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace quelltor {

namespace {

// The first hand-over comes after this many bytes, so that the reader
// starts while the thread goes on; the steps then double up to the full one.
constexpr std::size_t kFirstStep = std::size_t{1} << 14;

// How long the reader waits for bytes spinning before it sleeps. A sleeping
// reader is woken late now and then, by milliseconds where processors are
// virtual and the host busy; a gap the parsing leaves (the inflating being
// the slower) lasts a step's inflating, a fraction of a millisecond.
constexpr auto kReaderSpin = std::chrono::milliseconds(2);
// The thread, with a ring full, waits for a step's room; waking it late
// costs nothing while the ring still holds the rest.
constexpr auto kThreadSpin = std::chrono::microseconds(20);

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Spins until `ready()` or `budget` has passed; true when ready.
template <class Ready>
bool Spin(Ready ready, std::chrono::steady_clock::duration budget) {
  const auto until = std::chrono::steady_clock::now() + budget;
  for (;;) {
    for (int k = 0; k < 64; ++k) {
      if (ready()) return true;
      Pause();
    }
    if (std::chrono::steady_clock::now() >= until) return ready();
  }
}

}  // namespace

void InflateAhead::Free::operator()(char* bytes) const { std::free(bytes); }

InflateAhead::InflateAhead(GzipDecoder& decoder, CompressedInput& input, Sizes sizes)
    : decoder_(decoder),
      input_(input),
      sizes_{std::max<std::size_t>(sizes.ring, 1),
             std::clamp<std::size_t>(sizes.step, 1, std::max<std::size_t>(sizes.ring, 1))} {}

InflateAhead::~InflateAhead() {
  if (running_) {
    stop_.store(true);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
    }
    has_room_.notify_one();
    if (stop_fd_ >= 0) {
      const std::uint64_t one = 1;
      // Cannot fail short of a counter at its maximum: one write per stop.
      [[maybe_unused]] const ssize_t written = ::write(stop_fd_, &one, sizeof one);
    }
    pthread_join(thread_, nullptr);
  }
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

bool InflateAhead::start(bool may_block) {
  // On one processor the thread could only take turns with the reader.
  const int here = sched_getcpu();
  if (sched_getaffinity(0, sizeof processors_, &processors_) != 0 ||
      CPU_COUNT(&processors_) < 2 || here < 0 || !CPU_ISSET(here, &processors_))
    return false;
  ring_.reset(static_cast<char*>(std::malloc(sizes_.ring)));
  if (!ring_) return false;
  if (may_block) {
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stop_fd_ < 0) return false;
    input_.stop_on(stop_fd_);
  }
  // The thread starts on another processor than this one. Left to itself,
  // the scheduler may place a new thread on its creator's processor, where
  // it runs first and keeps the reader off for milliseconds, until the
  // balancer moves one of the two. Once running it may go anywhere again.
  cpu_set_t elsewhere = processors_;
  CPU_CLR(here, &elsewhere);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  running_ = pthread_attr_setaffinity_np(&attributes, sizeof elsewhere, &elsewhere) == 0 &&
             pthread_create(&thread_, &attributes, &InflateAhead::Run, this) == 0;
  pthread_attr_destroy(&attributes);
  if (!running_) input_.stop_on(-1);
  return running_;
}

void* InflateAhead::Run(void* self) {
  auto& ahead = *static_cast<InflateAhead*>(self);
  pthread_setaffinity_np(pthread_self(), sizeof ahead.processors_, &ahead.processors_);
  pthread_setname_np(pthread_self(), "inflate-ahead");
  ahead.produce();
  return nullptr;
}

bool InflateAhead::wait_for_room(std::size_t room) {
  const std::uint64_t written = written_.load(std::memory_order_relaxed);
  const auto enough = [&] {
    return stop_.load() || sizes_.ring - (written - taken_.load()) >= room;
  };
  if (!Spin(enough, kThreadSpin)) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_wanted_.store(room);
    while (!enough()) has_room_.wait(lock);
    room_wanted_.store(0);
  }
  return !stop_.load(std::memory_order_relaxed);
}

void InflateAhead::produce() {
  const std::size_t ring = sizes_.ring;
  std::size_t step = std::min(kFirstStep, sizes_.step);
  for (;;) {
    // A whole step of room, not each byte as the reader frees it: fewer
    // hand-overs.
    if (!wait_for_room(step)) return;
    const std::uint64_t written = written_.load(std::memory_order_relaxed);
    const std::size_t room =
        ring - static_cast<std::size_t>(written - taken_.load(std::memory_order_acquire));
    // The reader takes nothing from [written_, taken_ + ring): that part of
    // the ring is this thread's.
    const std::size_t offset = static_cast<std::size_t>(written % ring);
    const std::size_t got =
        decoder_.read(ring_.get() + offset, std::min({room, ring - offset, step}));
    const bool last = got == 0 || decoder_.failed() || decoder_.done();
    if (last) decode_failed_ = decoder_.failed();
    written_.store(written + got);
    if (last) done_.store(true);
    if (reader_waits_.load()) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
      }
      has_bytes_.notify_one();
    }
    if (last) return;
    step = std::min(step * 2, sizes_.step);
  }
}

bool InflateAhead::has_bytes(std::uint64_t taken) const {
  return written_.load() > taken || done_.load();
}

void InflateAhead::wait_for_bytes(std::uint64_t taken) {
  if (Spin([&] { return has_bytes(taken); }, kReaderSpin)) return;
  std::unique_lock<std::mutex> lock(mutex_);
  reader_waits_.store(true);
  while (!has_bytes(taken)) has_bytes_.wait(lock);
  reader_waits_.store(false);
}

std::size_t InflateAhead::copy_out(char* buffer, std::uint64_t from, std::size_t count) const {
  const std::size_t offset = static_cast<std::size_t>(from % sizes_.ring);
  const std::size_t n = std::min(count, sizes_.ring - offset);
  std::memcpy(buffer, ring_.get() + offset, n);
  return n;
}

std::size_t InflateAhead::read(char* buffer, std::size_t capacity) {
  if (failed_ || capacity == 0) return 0;
  const std::uint64_t taken = taken_.load(std::memory_order_relaxed);
  wait_for_bytes(taken);
  // done_ before written_: with done_ set, written_ is the last count.
  const bool done = done_.load(std::memory_order_acquire);
  const std::uint64_t written = written_.load(std::memory_order_acquire);
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>(written - taken, capacity));
  // [taken_, written_) is the reader's; it may wrap around the ring's end.
  std::size_t n = copy_out(buffer, taken, count);
  if (n < count) n += copy_out(buffer + n, taken + n, count - n);
  taken_.store(taken + n);
  if (done && taken + n == written) failed_ = decode_failed_;
  const std::size_t wanted = room_wanted_.load();
  if (wanted != 0 && sizes_.ring - (written - (taken + n)) >= wanted) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
    }
    has_room_.notify_one();
  }
  return n;
}

}  // namespace quelltor
