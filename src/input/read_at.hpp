#pragma once
// Reading a file at given offsets, for readers that share its bytes out
// among threads.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace quelltor {

/// Copies up to `capacity` bytes of the input at `offset` into `buffer`: the
/// number copied (fewer only at the end of the input, or before a failure),
/// 0 at the end, -1 when the read failed.
using ReadAt =
    std::function<std::ptrdiff_t(char* buffer, std::size_t capacity, std::uint64_t offset)>;

/// open(2) for reading (close-on-exec), tried again when a signal
/// interrupts it: the descriptor, or -1 with errno set.
int OpenToRead(const char* path);

/// pread until it gives an answer other than EINTR, as ReadAt reports it.
std::ptrdiff_t ReadFileAt(int fd, char* buffer, std::size_t capacity, std::uint64_t offset);

}  // namespace quelltor
