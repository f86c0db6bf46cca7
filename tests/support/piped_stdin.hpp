#pragma once
// Standard input through a pipe, for the tests of readers of streams.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

namespace quelltor::test {

/// Standard input reads the read end of a new pipe until restore() or the
/// object's end. SIGPIPE is ignored meanwhile: a reader that fails early
/// leaves the writer an EPIPE, not a signal. The write end is the writer's
/// to close.
class PipedStdin {
 public:
  PipedStdin() : sigpipe_(std::signal(SIGPIPE, SIG_IGN)) {
    int ends[2];
    if (::pipe(ends) != 0) std::abort();
    saved_ = ::dup(STDIN_FILENO);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
    write_end_ = ends[1];
  }
  PipedStdin(const PipedStdin&) = delete;
  PipedStdin& operator=(const PipedStdin&) = delete;
  ~PipedStdin() {
    restore();
    std::signal(SIGPIPE, sigpipe_);
  }

  int write_end() const { return write_end_; }

  /// Standard input as before. This closes the read end: a writer blocked
  /// on a full pipe ends.
  void restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
    saved_ = -1;
  }

 private:
  void (*sigpipe_)(int);
  int saved_ = -1;
  int write_end_ = -1;
};

// Standard input reads the read end of a pipe while `body` runs; a thread
// writes `bytes` into it, pausing halfway (by default long enough for the
// reader to give up waiting and sleep), and then closes it.
template <typename Body>
void with_piped_stdin(const std::string& bytes, Body body,
                      std::chrono::milliseconds pause = std::chrono::milliseconds(20)) {
  PipedStdin pipe;
  std::thread writer([fd = pipe.write_end(), &bytes, pause] {
    bool paused = false;
    for (std::size_t at = 0; at < bytes.size();) {
      if (!paused && at > bytes.size() / 2) {
        std::this_thread::sleep_for(pause);
        paused = true;
      }
      const ssize_t n =
          ::write(fd, bytes.data() + at, std::min<std::size_t>(bytes.size() - at, 7000));
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  body();
  pipe.restore();
  writer.join();
}

}  // namespace quelltor::test
