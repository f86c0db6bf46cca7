#pragma once
// gzip inflated ahead of the reader on a thread of its own, so that
// inflating and parsing overlap.

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "input/gzip/compressed_input.hpp"
#include "input/gzip/gzip_decoder.hpp"
#include "platform/placed_thread.hpp"

namespace quelltor {

/// The bytes of a GzipDecoder, inflated by a thread of its own into a ring
/// of fixed size ahead of the reader, who takes them out with read(). Until
/// the thread is up and running, the reader inflates on its own; it hands the
/// decoder over at its next read. The reader sees exactly the bytes the
/// decoder hands out, in order, and failed() turns true, as the decoder's
/// does, with the last bytes before a failure.
class InflateAhead {
 public:
  /// How much is inflated ahead: `ring` bytes at most, `step` at most
  /// between two hand-overs. Both at least 1.
  struct Sizes {
    std::size_t ring = std::size_t{1} << 20;
    std::size_t step = std::size_t{1} << 15;
  };

  /// `decoder` inflates from `input`; no thread before start().
  InflateAhead(GzipDecoder& decoder, CompressedInput& input, Sizes sizes);
  InflateAhead(const InflateAhead&) = delete;
  InflateAhead& operator=(const InflateAhead&) = delete;
  /// Stops the thread, also while it waits for room or input, and waits for
  /// it: the decoder and its input may then go.
  ~InflateAhead();

  /// Starts the thread. `may_block`: the input is a pipe, a terminal or the
  /// like, whose read may wait for ever; reads then wait in poll(2), so that
  /// stopping wakes the thread. False when no thread could be started, or
  /// the process may run on one processor only; the decoder is untouched.
  bool start(bool may_block);

  /// Copies up to `capacity` bytes into `buffer`, waiting for the thread
  /// when it has none ready. 0 at the end of the data and from the first
  /// failure on.
  std::size_t read(char* buffer, std::size_t capacity);
  bool failed() const { return failed_; }

 private:
  struct Free {
    void operator()(char* bytes) const;
  };

  static void* Run(void* self);
  void touch_ring();
  void produce();
  std::size_t read_here(char* buffer, std::size_t capacity);
  void hand_over();
  /// Copies from the ring at position `from` (counted from the start of the
  /// ring's data); no more than the ring's end.
  std::size_t copy_out(char* buffer, std::uint64_t from, std::size_t count) const;
  bool has_bytes(std::uint64_t taken) const;
  void wait_for_bytes(std::uint64_t taken);
  /// The thread waits until `ready()` or a stop, spinning for `spin` first;
  /// false on a stop. `slept` tells whether spinning was not enough.
  template <class Ready>
  bool thread_waits(Ready ready, std::size_t room, std::chrono::steady_clock::duration spin,
                    bool& slept);
  void wake_thread();

  GzipDecoder& decoder_;
  CompressedInput& input_;
  const Sizes sizes_;
  // Page-aligned; its pages are touched first by the thread.
  std::unique_ptr<char[], Free> ring_;
  int stop_fd_ = -1;  // an eventfd that wakes the thread in poll(2), or -1

  // Bytes put into the ring and taken out: the ring holds [taken_,
  // written_). Each is stored by one side only; the bytes behind a count are
  // published with it.
  std::atomic<std::uint64_t> written_{0};
  std::atomic<std::uint64_t> taken_{0};
  std::atomic<bool> done_{false};  // written_ holds the last bytes
  bool decode_failed_ = false;     // set before done_
  std::atomic<bool> stop_{false};
  std::atomic<bool> thread_ready_{false};  // the thread runs, and may have the decoder
  std::atomic<bool> handed_over_{false};   // the thread has the decoder

  // For waiting once spinning has not sufficed: whoever waits says so first,
  // and the other side takes the mutex before it notifies.
  std::mutex mutex_;
  std::condition_variable reader_wake_;
  std::condition_variable thread_wake_;
  std::atomic<bool> reader_waits_{false};
  std::atomic<bool> thread_waits_{false};
  std::atomic<std::size_t> room_wanted_{0};  // the room the waiting thread needs

  // The reader's own.
  bool failed_ = false;         // every byte before a failure handed out
  bool finished_here_ = false;  // the reader inflated to the end itself
  ThreadPlacement placement_;   // where the thread starts, and may then run
  pthread_t thread_{};
  bool running_ = false;
};

}  // namespace quelltor
