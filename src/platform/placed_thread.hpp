#pragma once
// Threads started on another processor than the one that starts them.

#include <pthread.h>
#include <sched.h>

namespace quelltor {

/// Where a thread may run, taken on the thread that starts others. Left to
/// itself, the scheduler may place a new thread on its creator's processor,
/// where it runs first and keeps the creator off for milliseconds, until the
/// balancer moves one of the two; so a new thread starts elsewhere, and once
/// running may go anywhere again.
class ThreadPlacement {
 public:
  /// The calling thread's processors and the one it runs on now.
  ThreadPlacement();

  /// More than one processor, the current one among them.
  bool several() const { return several_; }

  /// Starts `run(arg)` on a thread of its own, which blocks every signal
  /// (they are left to the threads of the program), first on another
  /// processor than the calling thread's where there are several. False when
  /// no thread could be started.
  bool start(pthread_t& thread, void* (*run)(void*), void* arg) const;

  /// The new thread's first step: it may run wherever its creator may.
  void run_anywhere() const;

 private:
  cpu_set_t anywhere_;
  cpu_set_t elsewhere_;
  bool several_ = false;
};

}  // namespace quelltor
