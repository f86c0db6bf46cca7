#include "structure/byte_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace quelltor {

namespace {

constexpr unsigned char kGzipMagic0 = 0x1f;
constexpr unsigned char kGzipMagic1 = 0x8b;
// zlib window bits plus 16: expect a gzip header and trailer, check the CRC.
constexpr int kGzipWindowBits = 15 + 16;

}  // namespace

/// Compressed bytes waiting for inflate, and zlib's stream state. The input
/// buffer also holds the first bytes of a plain file, read to look for the
/// magic bytes, until they are handed out.
struct ByteSource::Inflater {
  static constexpr std::size_t kInputSize = std::size_t{1} << 17;

  Inflater() : input(kInputSize) {}
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() {
    if (ready) inflateEnd(&stream);
  }

  std::size_t pending() const { return end - begin; }
  const unsigned char* data() const { return input.data() + begin; }

  std::vector<unsigned char> input;
  std::size_t begin = 0;  // input[begin, end) is not yet consumed
  std::size_t end = 0;
  z_stream stream{};
  bool ready = false;  // inflateInit2 succeeded
};

ByteSource::ByteSource() = default;

ByteSource::~ByteSource() {
  if (fd_ >= 0) ::close(fd_);
}

bool ByteSource::open(const char* path) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  failed_ = false;
  mode_ = Mode::unknown;
  size_hint_ = 0;
  lookahead_.clear();
  lookahead_pos_ = 0;
  inflater_.reset();
  int fd;
  if (std::strcmp(path, "-") == 0) {
    // A duplicate, so that closing it leaves the process's standard input
    // alone; fails when standard input is closed.
    fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  } else {
    do {
      fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    // errno says why, as after a failed open: EISDIR for a directory.
    const int reason = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    errno = reason;
    return false;
  }
  if (S_ISREG(info.st_mode)) size_hint_ = static_cast<std::uint64_t>(info.st_size);
  fd_ = fd;
  inflater_ = std::make_unique<Inflater>();
  return true;
}

std::size_t ByteSource::read_fd(char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, capacity);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    failed_ = true;
    return 0;
  }
}

bool ByteSource::fill_input() {
  Inflater& in = *inflater_;
  if (in.begin > 0) {
    std::memmove(in.input.data(), in.input.data() + in.begin, in.pending());
    in.end -= in.begin;
    in.begin = 0;
  }
  if (in.end == in.input.size()) return true;  // full already
  const std::size_t got =
      read_fd(reinterpret_cast<char*>(in.input.data() + in.end), in.input.size() - in.end);
  in.end += got;
  return got > 0;
}

bool ByteSource::start_next_member() {
  Inflater& in = *inflater_;
  while (in.pending() < 2 && fill_input()) {
  }
  if (failed_) return false;
  if (in.pending() >= 2 && in.data()[0] == kGzipMagic0 && in.data()[1] == kGzipMagic1) {
    if (inflateReset(&in.stream) == Z_OK) return true;
    failed_ = true;
    return false;
  }
  // Archives and tape blocks pad gzip files with zeros; anything else after
  // a complete member is damage, or a file we cannot vouch for.
  do {
    const unsigned char* first = in.data();
    if (std::any_of(first, first + in.pending(), [](unsigned char b) { return b != 0; })) {
      failed_ = true;
      return false;
    }
    in.begin = in.end;
  } while (fill_input());
  return false;
}

std::size_t ByteSource::inflate_into(char* buffer, std::size_t capacity) {
  Inflater& in = *inflater_;
  z_stream& z = in.stream;
  std::size_t produced = 0;
  while (produced == 0) {
    if (in.pending() == 0 && !fill_input()) {
      // The input ended inside a member: truncated (or a read error).
      failed_ = true;
      return 0;
    }
    z.next_in = in.input.data() + in.begin;
    z.avail_in = static_cast<uInt>(in.pending());
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(capacity, 1u << 30));
    const uInt out_before = z.avail_out;
    const int status = inflate(&z, Z_NO_FLUSH);
    in.begin = in.end - z.avail_in;
    produced = out_before - z.avail_out;
    if (status == Z_STREAM_END) {
      if (!start_next_member() && !failed_) mode_ = Mode::done;
      if (mode_ == Mode::done || failed_) return produced;
    } else if (status != Z_OK && !(status == Z_BUF_ERROR && z.avail_in == 0)) {
      // Damaged data, a bad header or check value, or no memory: hand out
      // what came before it, then report the failure.
      failed_ = true;
      return produced;
    }
  }
  return produced;
}

std::size_t ByteSource::read_decoded(char* buffer, std::size_t capacity) {
  if (fd_ < 0 || failed_ || capacity == 0) return 0;
  Inflater& in = *inflater_;
  if (mode_ == Mode::unknown) {
    while (in.pending() < 2 && fill_input()) {
    }
    if (failed_) return 0;
    if (in.pending() >= 2 && in.data()[0] == kGzipMagic0 && in.data()[1] == kGzipMagic1) {
      if (inflateInit2(&in.stream, kGzipWindowBits) != Z_OK) {
        failed_ = true;
        return 0;
      }
      in.ready = true;
      mode_ = Mode::gzip;
    } else {
      mode_ = Mode::plain;
    }
  }
  switch (mode_) {
    case Mode::plain:
      if (in.pending() > 0) {
        const std::size_t n = std::min(capacity, in.pending());
        std::memcpy(buffer, in.data(), n);
        in.begin += n;
        return n;
      }
      return read_fd(buffer, capacity);
    case Mode::gzip:
      return inflate_into(buffer, capacity);
    case Mode::unknown:
    case Mode::done:
      break;
  }
  return 0;
}

std::size_t ByteSource::read(char* buffer, std::size_t capacity) {
  if (lookahead_pos_ < lookahead_.size()) {
    const std::size_t n = std::min(capacity, lookahead_.size() - lookahead_pos_);
    std::memcpy(buffer, lookahead_.data() + lookahead_pos_, n);
    lookahead_pos_ += n;
    return n;
  }
  return read_decoded(buffer, capacity);
}

std::string_view ByteSource::peek(std::size_t count) {
  lookahead_.erase(0, lookahead_pos_);
  lookahead_pos_ = 0;
  while (lookahead_.size() < count) {
    const std::size_t have = lookahead_.size();
    lookahead_.resize(count);
    const std::size_t got = read_decoded(lookahead_.data() + have, count - have);
    lookahead_.resize(have + got);
    if (got == 0) break;
  }
  return std::string_view(lookahead_).substr(0, count);
}

}  // namespace quelltor
