#include "platform/placed_thread.hpp"

#include <signal.h>

namespace quelltor {

ThreadPlacement::ThreadPlacement() {
  CPU_ZERO(&anywhere_);
  CPU_ZERO(&elsewhere_);
  const int here = sched_getcpu();
  if (sched_getaffinity(0, sizeof anywhere_, &anywhere_) != 0 || here < 0 ||
      !CPU_ISSET(here, &anywhere_))
    return;
  several_ = CPU_COUNT(&anywhere_) >= 2;
  elsewhere_ = anywhere_;
  CPU_CLR(here, &elsewhere_);
}

bool ThreadPlacement::start(pthread_t& thread, void* (*run)(void*), void* arg) const {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  bool placed = true;
#ifdef __GLIBC__
  if (several_)
    placed = pthread_attr_setaffinity_np(&attributes, sizeof elsewhere_, &elsewhere_) == 0;
#endif
  // Elsewhere (WebAssembly, without threads of its own) the thread is not
  // placed, and where threads cannot be started the callers go on alone.
  sigset_t all, before;
  sigfillset(&all);
  const bool masked = pthread_sigmask(SIG_SETMASK, &all, &before) == 0;
  const bool started = placed && pthread_create(&thread, &attributes, run, arg) == 0;
  if (masked) pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pthread_attr_destroy(&attributes);
  return started;
}

void ThreadPlacement::run_anywhere() const {
  if (several_) pthread_setaffinity_np(pthread_self(), sizeof anywhere_, &anywhere_);
}

}  // namespace quelltor
