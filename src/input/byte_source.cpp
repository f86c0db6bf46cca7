#include "input/byte_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "input/gzip/compressed_input.hpp"
#include "input/gzip/gzip_decoder.hpp"
#include "input/gzip/inflate_ahead.hpp"
#include "input/read_at.hpp"

namespace quelltor {

namespace {

// The smallest gzip member: a 10-byte header, an empty block, the trailer.
constexpr off_t kSmallestGzip = 18;
// Structure text compresses some 4 to 10 times; a trailer that claims far
// more is damaged or hostile, and is believed only this far.
constexpr std::uint64_t kMostBelievedRatio = 64;

// Whether the regular file `fd` starts with the gzip magic number.
bool StartsAsGzip(int fd) {
  unsigned char head[2];
  return ReadFileAt(fd, reinterpret_cast<char*>(head), 2, 0) == 2 && IsGzipMagic(head);
}

// The text size of a regular file of `size` bytes: for a gzip file the text
// size its last member's trailer gives (ISIZE, the whole text when it is the
// only member), so that readers reserve for the text rather than the
// compressed bytes.
std::uint64_t TextSize(int fd, off_t size, bool gzip) {
  const auto file_size = static_cast<std::uint64_t>(size);
  unsigned char tail[4];
  if (!gzip || size < kSmallestGzip || ::pread(fd, tail, 4, size - 4) != 4) return file_size;
  const std::uint64_t text = std::uint64_t{tail[0]} | std::uint64_t{tail[1]} << 8 |
                             std::uint64_t{tail[2]} << 16 | std::uint64_t{tail[3]} << 24;
  return std::max(file_size, std::min(text, file_size * kMostBelievedRatio));
}

}  // namespace

/// The first bytes of the file, read to look for the gzip magic bytes (they
/// are handed out as they are when it is plain text), and the decoder once
/// the file turns out to be gzip, with the thread that runs it ahead.
struct ByteSource::Inflater {
  explicit Inflater(int fd) : input(fd) {}

  CompressedInput input;
  std::optional<GzipDecoder> gzip;
  std::uint64_t inflated_here = 0;  // text inflated on the calling thread
  bool tried_ahead = false;
  std::unique_ptr<InflateAhead> ahead;  // last: stopped before the decoder goes
};

ByteSource::ByteSource(const ReadAhead& read_ahead) : read_ahead_(read_ahead) {}

ByteSource::~ByteSource() { close(); }

void ByteSource::close() {
  inflater_.reset();  // stops a thread that reads the descriptor
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool ByteSource::open(const char* path) {
  close();
  failed_ = false;
  mode_ = Mode::unknown;
  facts_ = InputFacts{};
  lookahead_.clear();
  lookahead_pos_ = 0;
  int fd;
  if (std::strcmp(path, "-") == 0) {
    // A duplicate, so that closing it leaves the process's standard input
    // alone; fails when standard input is closed.
    fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  } else {
    fd = OpenToRead(path);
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
  fd_ = fd;
  inflater_ = std::make_unique<Inflater>(fd);
  if (S_ISREG(info.st_mode)) {
    facts_.regular_file = true;
    facts_.gzip = StartsAsGzip(fd);
    facts_.size = static_cast<std::uint64_t>(info.st_size);
    facts_.text_size = TextSize(fd, info.st_size, facts_.gzip);
    start_read_ahead_of_file();
  }
  return true;
}

void ByteSource::set_read_ahead(const ReadAhead& read_ahead) {
  read_ahead_ = read_ahead;
  start_read_ahead_of_file();
}

void ByteSource::start_read_ahead_of_file() {
  // A large file is inflated ahead from the start: the thread starts while
  // the reader gets ready.
  if (!inflater_ || !facts_.gzip || !read_ahead_.enabled || facts_.size < read_ahead_.file_bytes)
    return;
  if (mode_ == Mode::unknown) start_gzip();
  if (mode_ == Mode::gzip) start_read_ahead();
}

ReadAt ByteSource::positional() const {
  const int descriptor = fd_;
  return [descriptor](char* buffer, std::size_t capacity, std::uint64_t offset) {
    return ReadFileAt(descriptor, buffer, capacity, offset);
  };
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

std::size_t ByteSource::read_decoded(char* buffer, std::size_t capacity) {
  if (fd_ < 0 || failed_ || capacity == 0) return 0;
  Inflater& in = *inflater_;
  CompressedInput& input = in.input;
  if (mode_ == Mode::unknown) {
    const bool gzip = input.next_is_gzip();
    if (input.failed()) {
      failed_ = true;
      return 0;
    }
    if (gzip) {
      start_gzip();
    } else {
      mode_ = Mode::plain;
    }
  }
  switch (mode_) {
    case Mode::plain:
      if (input.pending() > 0) {
        const std::size_t n = std::min(capacity, input.pending());
        std::memcpy(buffer, input.data(), n);
        input.consume(n);
        return n;
      }
      return read_fd(buffer, capacity);
    case Mode::gzip:
      return read_gzip(buffer, capacity);
    case Mode::unknown:
      break;
  }
  return 0;
}

std::size_t ByteSource::read_gzip(char* buffer, std::size_t capacity) {
  Inflater& in = *inflater_;
  if (in.ahead) {
    const std::size_t n = in.ahead->read(buffer, capacity);
    if (in.ahead->failed()) failed_ = true;
    return n;
  }
  const std::size_t n = in.gzip->read(buffer, capacity);
  if (in.gzip->failed()) {
    failed_ = true;
  } else if (!in.gzip->done()) {
    in.inflated_here += n;
    if (in.inflated_here >= read_ahead_.text_bytes) start_read_ahead();
  }
  return n;
}

void ByteSource::start_gzip() {
  inflater_->gzip.emplace(inflater_->input, DefaultGzipBackend());
  mode_ = Mode::gzip;
}

void ByteSource::start_read_ahead() {
  Inflater& in = *inflater_;
  if (!read_ahead_.enabled || in.tried_ahead || in.gzip->failed()) return;
  in.tried_ahead = true;
  // A quarter of the text, when the file says how much there is, up to the
  // most: a ring touched only in part costs fewer page faults.
  std::size_t ring = read_ahead_.ring_bytes;
  if (facts_.text_size > 0)
    ring = static_cast<std::size_t>(
        std::min<std::uint64_t>(ring, std::max<std::uint64_t>(ring / 4, facts_.text_size / 4)));
  auto ahead = std::make_unique<InflateAhead>(*in.gzip, in.input,
                                              InflateAhead::Sizes{ring, read_ahead_.step_bytes});
  // Without a thread, the input is inflated here as before.
  if (ahead->start(!facts_.regular_file)) in.ahead = std::move(ahead);
}

bool ByteSource::reading_ahead() const { return inflater_ && inflater_->ahead; }

std::size_t ByteSource::read(char* buffer, std::size_t capacity) {
  if (lookahead_pos_ < lookahead_.size()) {
    const std::size_t n = std::min(capacity, lookahead_.size() - lookahead_pos_);
    std::memcpy(buffer, lookahead_.data() + lookahead_pos_, n);
    lookahead_pos_ += n;
    return n;
  }
  return read_decoded(buffer, capacity);
}

void ByteSource::unread(std::string_view bytes) {
  lookahead_.erase(0, lookahead_pos_);
  lookahead_pos_ = 0;
  lookahead_.insert(0, bytes.data(), bytes.size());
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
