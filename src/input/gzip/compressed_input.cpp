/*
 * Keeps a window of unconsumed descriptor bytes for an inflater. fill() slides the pending bytes
 * to the front, grows the buffer when they fill it, then waits for one read to bring more;
 * fill_to() and next_is_gzip() call it until enough is pending. Pointers taken from data() may be
 * stale after each of these.
 */
#include "input/gzip/compressed_input.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quelltor {

CompressedInput::CompressedInput(int fd) : fd_(fd), buffer_(kBlock + kPadding) {}

// False when stop_fd_ has something first, or poll fails.
bool CompressedInput::await_input() const {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(fds, 2, -1);
    // A ready stop_fd_ wins even when input is ready too.
    if (ready > 0) return fds[1].revents == 0;
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool CompressedInput::fill_to(std::size_t count) {
  while (pending() < count && fill()) {
  }
  return pending() >= count;
}

bool CompressedInput::next_is_gzip() { return fill_to(2) && IsGzipMagic(data()); }

void CompressedInput::set_limit(std::size_t limit) { limit_ = std::max(limit, kBlock); }

bool CompressedInput::fill() {
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, pending());
    end_ -= begin_;
    begin_ = 0;
  }
  std::size_t room = buffer_.size() - kPadding;
  if (end_ == room) {
    if (room >= limit_) return false;  // full: nothing consumed yet
    // With limit_ at 300000, a full room of 131072 grows to 262144, then to 300000.
    room = std::min(room * 2, limit_);
    buffer_.resize(room + kPadding);
  }
  for (;;) {
    if (stop_fd_ >= 0 && !await_input()) {
      failed_ = true;
      return false;
    }
    const ssize_t got = ::read(fd_, buffer_.data() + end_, room - end_);
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
      return true;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    failed_ = true;
    return false;
  }
}

}  // namespace quelltor
