/*
 * Gathers output in a fixed buffer and sends it through write_all(), whose first error stays and
 * blocks later output, while standard error is written unbuffered and its failures are dropped.
 */
#include "report/output_sink.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quelltor {

OutputSink::OutputSink(int fd, bool flush_each_line) : fd_(fd), flush_each_line_(flush_each_line) {}

bool OutputSink::write(std::string_view bytes) {
  if (!ok()) return false;
  // With 65000 bytes used, 536 more still fit; 537 flush first, which also keeps the bytes in
  // order.
  if (bytes.size() > kCapacity - used_) {
    if (!flush()) return false;
    // Larger than the buffer: straight to the descriptor.
    if (bytes.size() >= kCapacity) return write_all(bytes.data(), bytes.size());
  }
  std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return true;
}

bool OutputSink::flush() {
  const std::size_t size = used_;
  // Emptied even after a failure, so room() keeps returning space inside the buffer.
  used_ = 0;
  if (!ok()) return false;
  return size == 0 || write_all(buffer_, size);
}

bool OutputSink::write_all(const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd_, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    if (written == 0) {  // no progress and no reason: give up rather than spin
      error_ = EIO;
      return false;
    }
    // A short write is resumed: 4096 of 65536 bytes taken leaves 61440.
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

std::string WriteFailureMessage(int error) {
  return std::string("Error in Writing standard output: ") + std::strerror(error);
}

void WriteToStandardError(std::string_view bytes) {
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, at, left);
    if (written < 0 && errno == EINTR) continue;
    // Zero or an error other than EINTR ends the loop, and the rest is dropped.
    if (written <= 0) return;
    at += written;
    left -= static_cast<std::size_t>(written);
  }
}

void WriteErrorLine(std::string_view line) {
  std::string text(line);
  text += '\n';
  WriteToStandardError(text);
}

}  // namespace quelltor
