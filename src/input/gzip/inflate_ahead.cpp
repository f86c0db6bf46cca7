#include "input/gzip/inflate_ahead.hpp"

#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace quelltor {

namespace {

using Clock = std::chrono::steady_clock;

// The first steps are shorter, so that the reader has bytes soon after it
// handed the decoder over; they double up to the full one.
constexpr std::size_t kFirstStep = std::size_t{1} << 14;

// How long a side waits spinning before it sleeps. A sleeping thread is
// woken late now and then, by milliseconds where processors are virtual and
// the host busy. The reader spins through the gaps that a slower inflating
// leaves it (a step's inflating, a fraction of a millisecond); the thread
// waits for the decoder as long as the reader takes to come back for bytes,
// and for room through the reader's hiccups (a fresh huge page costs it
// half a millisecond). Once it had to sleep for room, the reader is the
// slower, and the thread sleeps at once: waking it late costs nothing while
// the ring still holds bytes.
constexpr auto kReaderSpin = std::chrono::milliseconds(2);
constexpr auto kHandOverSpin = std::chrono::milliseconds(5);
constexpr auto kRoomSpin = std::chrono::microseconds(500);

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Spins until `ready()` or `budget` has passed; true when ready.
template <class Ready>
bool Spin(Ready ready, Clock::duration budget) {
  const auto until = Clock::now() + budget;
  for (;;) {
    for (int k = 0; k < 64; ++k) {
      if (ready()) return true;
      Pause();
    }
    if (Clock::now() >= until) return ready();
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
    wake_thread();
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
  placement_ = ThreadPlacement();
  if (!placement_.several()) return false;
  void* ring = nullptr;
  if (posix_memalign(&ring, static_cast<std::size_t>(std::max(::sysconf(_SC_PAGESIZE), 64L)),
                     sizes_.ring) != 0)
    return false;
  ring_.reset(static_cast<char*>(ring));
  if (may_block) {
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stop_fd_ < 0) return false;
    input_.stop_on(stop_fd_);
  }
  running_ = placement_.start(thread_, &InflateAhead::Run, this);
  if (!running_) input_.stop_on(-1);
  return running_;
}

void* InflateAhead::Run(void* self) {
  auto& ahead = *static_cast<InflateAhead*>(self);
  ahead.placement_.run_anywhere();
  pthread_setname_np(pthread_self(), "inflate-ahead");
  ahead.thread_ready_.store(true);
  ahead.touch_ring();
  bool slept = false;
  if (ahead.thread_waits([&] { return ahead.handed_over_.load(); }, 0, kHandOverSpin, slept))
    ahead.produce();
  return nullptr;
}

void InflateAhead::touch_ring() {
  // While the reader still inflates on its own: the fresh pages would cost
  // the first pass through the ring a fault each.
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  const auto step = static_cast<std::size_t>(page) * 16;
  for (std::size_t at = 0; at < sizes_.ring && !handed_over_.load(std::memory_order_relaxed);
       at += step) {
    const std::size_t size = std::min(step, sizes_.ring - at);
#ifdef MADV_POPULATE_WRITE
    if (::madvise(ring_.get() + at, size, MADV_POPULATE_WRITE) == 0) continue;
#endif
    for (std::size_t k = 0; k < size; k += static_cast<std::size_t>(page)) ring_.get()[at + k] = 0;
  }
}

template <class Ready>
bool InflateAhead::thread_waits(Ready ready, std::size_t room, Clock::duration spin, bool& slept) {
  const auto ready_or_stop = [&] { return stop_.load() || ready(); };
  if (!Spin(ready_or_stop, spin)) {
    slept = true;
    std::unique_lock<std::mutex> lock(mutex_);
    room_wanted_.store(room);
    thread_waits_.store(true);
    while (!ready_or_stop()) thread_wake_.wait(lock);
    thread_waits_.store(false);
  }
  return !stop_.load();
}

void InflateAhead::wake_thread() {
  { const std::lock_guard<std::mutex> lock(mutex_); }
  thread_wake_.notify_one();
}

void InflateAhead::produce() {
  const std::size_t ring = sizes_.ring;
  std::size_t step = std::min(kFirstStep, sizes_.step);
  bool slept = false;
  for (;;) {
    const std::uint64_t written = written_.load(std::memory_order_relaxed);
    const auto room = [&] { return ring - static_cast<std::size_t>(written - taken_.load()); };
    // A whole step of room, not each byte as the reader frees it: fewer
    // hand-overs.
    const Clock::duration spin = slept ? Clock::duration::zero() : Clock::duration(kRoomSpin);
    if (!thread_waits([&] { return room() >= step; }, step, spin, slept)) return;
    // The reader takes nothing from [written_, taken_ + ring): that part of
    // the ring is this thread's.
    const std::size_t offset = static_cast<std::size_t>(written % ring);
    const std::size_t got =
        decoder_.read(ring_.get() + offset, std::min({room(), ring - offset, step}));
    const bool last = got == 0 || decoder_.failed() || decoder_.done();
    if (last) decode_failed_ = decoder_.failed();
    written_.store(written + got);
    if (last) done_.store(true);
    if (reader_waits_.load()) {
      { const std::lock_guard<std::mutex> lock(mutex_); }
      reader_wake_.notify_one();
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
  while (!has_bytes(taken)) reader_wake_.wait(lock);
  reader_waits_.store(false);
}

std::size_t InflateAhead::copy_out(char* buffer, std::uint64_t from, std::size_t count) const {
  const std::size_t offset = static_cast<std::size_t>(from % sizes_.ring);
  const std::size_t n = std::min(count, sizes_.ring - offset);
  std::memcpy(buffer, ring_.get() + offset, n);
  return n;
}

std::size_t InflateAhead::read_here(char* buffer, std::size_t capacity) {
  const std::size_t n = decoder_.read(buffer, capacity);
  failed_ = decoder_.failed();
  finished_here_ = failed_ || decoder_.done();
  return n;
}

void InflateAhead::hand_over() {
  handed_over_.store(true);
  if (thread_waits_.load()) wake_thread();
}

std::size_t InflateAhead::read(char* buffer, std::size_t capacity) {
  if (failed_ || capacity == 0) return 0;
  if (!handed_over_.load(std::memory_order_relaxed)) {
    if (finished_here_ || !thread_ready_.load()) return read_here(buffer, capacity);
    hand_over();
  }
  const std::uint64_t taken = taken_.load(std::memory_order_relaxed);
  wait_for_bytes(taken);
  // done_ before written_: with done_ set, written_ is the last count.
  const bool done = done_.load();
  const std::uint64_t written = written_.load();
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>(written - taken, capacity));
  // [taken_, written_) is the reader's; it may wrap around the ring's end.
  std::size_t n = copy_out(buffer, taken, count);
  if (n < count) n += copy_out(buffer + n, taken + n, count - n);
  taken_.store(taken + n);
  if (done && taken + n == written) failed_ = decode_failed_;
  if (thread_waits_.load() && sizes_.ring - (written - (taken + n)) >= room_wanted_.load())
    wake_thread();
  return n;
}

}  // namespace quelltor
