#include "structure/byte_source.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelltor {

ByteSource::~ByteSource() {
  if (fd_ >= 0) ::close(fd_);
}

bool ByteSource::open(const char* path) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  failed_ = false;
  size_hint_ = 0;
  lookahead_.clear();
  lookahead_pos_ = 0;
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return false;
  }
  if (S_ISREG(info.st_mode)) size_hint_ = static_cast<std::uint64_t>(info.st_size);
  fd_ = fd;
  return true;
}

std::size_t ByteSource::read_raw(char* buffer, std::size_t capacity) {
  if (fd_ < 0 || failed_) return 0;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, capacity);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    failed_ = true;
    return 0;
  }
}

std::size_t ByteSource::read(char* buffer, std::size_t capacity) {
  if (lookahead_pos_ < lookahead_.size()) {
    const std::size_t n = std::min(capacity, lookahead_.size() - lookahead_pos_);
    std::memcpy(buffer, lookahead_.data() + lookahead_pos_, n);
    lookahead_pos_ += n;
    return n;
  }
  return read_raw(buffer, capacity);
}

std::string_view ByteSource::peek(std::size_t count) {
  lookahead_.erase(0, lookahead_pos_);
  lookahead_pos_ = 0;
  while (lookahead_.size() < count) {
    const std::size_t have = lookahead_.size();
    lookahead_.resize(count);
    const std::size_t got = read_raw(lookahead_.data() + have, count - have);
    lookahead_.resize(have + got);
    if (got == 0) break;
  }
  return std::string_view(lookahead_).substr(0, count);
}

}  // namespace quelltor
