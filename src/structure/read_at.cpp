/*
 * Opens a regular file that is not gzip and hands out readers that fetch bytes at any offset
 * through ReadFileAt.
 */
#include "structure/read_at.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quelltor {

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

std::ptrdiff_t ReadFileAt(int fd, char* buffer, std::size_t capacity, std::uint64_t offset) {
  for (;;) {
    // pread leaves the file position alone, so readers sharing a descriptor do not disturb each
    // other.
    const ssize_t got = ::pread(fd, buffer, capacity, static_cast<off_t>(offset));
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

ReadAt PlainFile::reader() const {
  // Copies only the number: the reader works only while the descriptor stays open.
  const int descriptor = fd.get();
  return [descriptor](char* buffer, std::size_t capacity, std::uint64_t offset) {
    return ReadFileAt(descriptor, buffer, capacity, offset);
  };
}

std::optional<PlainFile> OpenPlainFile(const char* path) {
  if (std::strcmp(path, "-") == 0) return std::nullopt;
  int opened;
  do {
    opened = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (opened < 0 && errno == EINTR);
  // Owned from here on, so each early return below closes it.
  PlainFile file{FileDescriptor(opened)};
  struct stat info {};
  if (file.fd.get() < 0 || ::fstat(file.fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
    return std::nullopt;
  unsigned char magic[2];
  // A file shorter than two bytes counts as plain.
  if (ReadFileAt(file.fd.get(), reinterpret_cast<char*>(magic), 2, 0) == 2 && magic[0] == 0x1f &&
      magic[1] == 0x8b) {
    return std::nullopt;  // gzip: inflated on the calling thread
  }
  file.size = static_cast<std::uint64_t>(info.st_size);
  return std::optional<PlainFile>(std::move(file));
}

}  // namespace quelltor
