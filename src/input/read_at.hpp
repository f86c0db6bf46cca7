#pragma once
// Reading a file at given offsets, for readers that share its bytes out
// among threads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace quelltor {

/// Copies up to `capacity` bytes of the input at `offset` into `buffer`: the
/// number copied (fewer only at the end of the input, or before a failure),
/// 0 at the end, -1 when the read failed.
using ReadAt =
    std::function<std::ptrdiff_t(char* buffer, std::size_t capacity, std::uint64_t offset)>;

/// An open file, closed when it goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  ~FileDescriptor();
  int get() const { return fd_; }

 private:
  int fd_;
};

/// open(2) for reading (close-on-exec), tried again when a signal
/// interrupts it: the descriptor, or -1 with errno set.
int OpenToRead(const char* path);

/// pread until it gives an answer other than EINTR, as ReadAt reports it.
std::ptrdiff_t ReadFileAt(int fd, char* buffer, std::size_t capacity, std::uint64_t offset);

/// Whether the regular file `fd` starts with the gzip magic number.
bool StartsAsGzip(int fd);

/// A regular file that is not gzip-compressed, open for ReadFileAt.
struct PlainFile {
  FileDescriptor fd;
  std::uint64_t size = 0;  ///< as fstat gave it

  /// ReadFileAt on this file; valid while the file is.
  ReadAt reader() const;
};

/// Opens `path` as a PlainFile; nothing for standard input ("-"), a file that
/// cannot be opened, one that is not regular, or one that starts with the
/// gzip magic bytes.
std::optional<PlainFile> OpenPlainFile(const char* path);

}  // namespace quelltor
