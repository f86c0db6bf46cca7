#include "cli/input_list.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace quelltor::cli {
namespace {

// The whole content of descriptor `fd`, or false with errno kept.
bool ReadAll(int fd, std::string& text) {
  char block[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    text.append(block, static_cast<std::size_t>(got));
  }
}

}  // namespace

bool ReadInputList(const std::string& list, std::vector<std::string>& paths, std::string& error) {
  std::string text;
  bool read = false;
  if (list == "-") {
    read = ReadAll(STDIN_FILENO, text);
  } else {
    const int fd = ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      read = ReadAll(fd, text);
      const int saved = errno;
      ::close(fd);
      errno = saved;
    }
  }
  if (!read) {
    error = "cannot read the list " + list + ": " + std::strerror(errno);
    return false;
  }
  std::string_view rest = text;
  std::size_t line_number = 0;
  while (!rest.empty()) {
    ++line_number;
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.find('\0') != std::string_view::npos) {
      error = "line " + std::to_string(line_number) + " of the list " + list + " holds a NUL byte";
      return false;
    }
    paths.emplace_back(line);
  }
  return true;
}

}  // namespace quelltor::cli
