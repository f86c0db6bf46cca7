/*
 * Retries open and pread when a signal interrupts them; other errors come back as -1.
 */
#include "input/read_at.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quelltor {

std::ptrdiff_t ReadFileAt(int fd, char* buffer, std::size_t capacity, std::uint64_t offset) {
  for (;;) {
    // Leaves the descriptor's own file offset alone, so threads can share one fd.
    const ssize_t got = ::pread(fd, buffer, capacity, static_cast<off_t>(offset));
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

int OpenToRead(const char* path) {
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace quelltor
