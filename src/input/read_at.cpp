#include "input/read_at.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "input/gzip/compressed_input.hpp"

namespace quelltor {

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

std::ptrdiff_t ReadFileAt(int fd, char* buffer, std::size_t capacity, std::uint64_t offset) {
  for (;;) {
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

bool StartsAsGzip(int fd) {
  unsigned char head[2];
  return ReadFileAt(fd, reinterpret_cast<char*>(head), 2, 0) == 2 && IsGzipMagic(head);
}

ReadAt PlainFile::reader() const {
  const int descriptor = fd.get();
  return [descriptor](char* buffer, std::size_t capacity, std::uint64_t offset) {
    return ReadFileAt(descriptor, buffer, capacity, offset);
  };
}

std::optional<PlainFile> OpenPlainFile(const char* path) {
  if (std::strcmp(path, "-") == 0) return std::nullopt;
  PlainFile file{FileDescriptor(OpenToRead(path))};
  struct stat info {};
  if (file.fd.get() < 0 || ::fstat(file.fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
    return std::nullopt;
  if (StartsAsGzip(file.fd.get())) return std::nullopt;  // gzip: inflated on the calling thread
  file.size = static_cast<std::uint64_t>(info.st_size);
  return std::optional<PlainFile>(std::move(file));
}

}  // namespace quelltor
