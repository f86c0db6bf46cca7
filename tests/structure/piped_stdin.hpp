#pragma once
// Standard input through a pipe, for the tests of readers of streams.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace quelltor::test {

// Standard input reads the read end of a pipe while `body` runs; a thread
// writes `bytes` into it, pausing halfway (by default long enough for the
// reader to give up waiting and sleep), and then closes it.
template <typename Body>
void with_piped_stdin(const std::string& bytes, Body body,
                      std::chrono::milliseconds pause = std::chrono::milliseconds(20)) {
  // A reader that fails early leaves the writer an EPIPE, not a signal.
  const auto before = std::signal(SIGPIPE, SIG_IGN);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const int saved = ::dup(STDIN_FILENO);
  ::dup2(ends[0], STDIN_FILENO);
  ::close(ends[0]);
  std::thread writer([fd = ends[1], &bytes, pause] {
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
  ::dup2(saved, STDIN_FILENO);  // closes the read end: a blocked writer ends
  ::close(saved);
  writer.join();
  std::signal(SIGPIPE, before);
}

}  // namespace quelltor::test
