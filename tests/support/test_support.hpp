#pragma once
// Small helpers shared by the unit tests.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace quelltor::test {

/// A file with the given bytes, removed when the object goes.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes) {
    char name[] = "/tmp/quelltor_test_XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) std::abort();
    ::close(fd);
    path_ = name;
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() { std::remove(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

/// All the bytes of a file (none when it cannot be read).
inline std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

/// The bit pattern of a float.
inline std::uint32_t bits(float value) {
  std::uint32_t out;
  std::memcpy(&out, &value, sizeof out);
  return out;
}

/// The float with the given bit pattern.
inline float from_bits(std::uint32_t pattern) {
  float out;
  std::memcpy(&out, &pattern, sizeof out);
  return out;
}

/// A fixed-column ATOM line: name in columns 13-16 as given (4 characters),
/// coordinates as 8-character texts.
inline std::string atom_line(const std::string& name4, int res_seq, const char* x, const char* y,
                             const char* z, char i_code = ' ', char chain = 'A',
                             const std::string& res_name = "ALA") {
  char line[128];
  std::snprintf(line, sizeof line,
                "ATOM      1 %-4.4s %-3.3s %c%4d%c   %8.8s%8.8s%8.8s  1.00  0.00", name4.c_str(),
                res_name.c_str(), chain, res_seq, i_code, x, y, z);
  return line;
}

}  // namespace quelltor::test
