#pragma once
// Helpers shared by the fuzz targets: fuzzed bytes as a file the reader can
// open by path, a small cursor over the bytes, and the checks that end a run
// the way libFuzzer records as a finding.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <quelltor/structure/res_unit.hpp>

namespace quelltor::fuzz {

/// Prints what failed and aborts, which libFuzzer reports as a crash and
/// saves the input for; the replay test fails the same way.
[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::quelltor::fuzz::Fail(#condition, __FILE__, __LINE__))

/// The bytes as an anonymous in-memory file, reachable by a path of this
/// process ("/proc/self/fd/N"), so that the reader opens, stats and reads it
/// as it does any regular file. Nothing touches the disk.
class MemoryFile {
 public:
  MemoryFile(const std::uint8_t* data, std::size_t size) {
    fd_ = ::memfd_create("quelltor_fuzz", MFD_CLOEXEC);
    if (fd_ < 0) Fail("memfd_create", __FILE__, __LINE__);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t wrote = ::write(fd_, data + done, size - done);
      if (wrote <= 0) Fail("write to the memory file", __FILE__, __LINE__);
      done += static_cast<std::size_t>(wrote);
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  explicit MemoryFile(const std::string& bytes)
      : MemoryFile(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) {}
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile() { ::close(fd_); }

  const char* path() const { return path_.c_str(); }

  /// The file's whole content as it stands now.
  std::string contents() const {
    std::string out;
    char block[4096];
    for (off_t at = 0;;) {
      const ssize_t got = ::pread(fd_, block, sizeof block, at);
      if (got < 0) Fail("pread of the memory file", __FILE__, __LINE__);
      if (got == 0) return out;
      out.append(block, static_cast<std::size_t>(got));
      at += got;
    }
  }

 private:
  int fd_ = -1;
  std::string path_;
};

/// Takes values off the front of the fuzzed bytes; zeros once they run out,
/// so that every input decodes to something.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return pos_ >= size_; }
  std::size_t left() const { return empty() ? 0 : size_ - pos_; }

  std::uint8_t byte() { return empty() ? 0 : data_[pos_++]; }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= std::uint32_t{byte()} << (8 * k);
    return v;
  }
  float float_bits() {
    const std::uint32_t v = u32();
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
  }
  /// Up to `most` bytes as text (the length from the first byte).
  std::string text(std::size_t most) {
    const std::size_t n = byte() % (most + 1);
    std::string out;
    for (std::size_t k = 0; k < n; ++k) out.push_back(static_cast<char>(byte()));
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

/// Field by field, with the coordinates compared by their bits (NaN equals
/// the same NaN, and 0 differs from -0).
inline bool SameRecord(const ResUnit& a, const ResUnit& b) {
  return a.chainID == b.chainID && a.iCode == b.iCode && a.resSeq == b.resSeq &&
         a.atomName == b.atomName && a.resName == b.resName && a.coord.size() == b.coord.size() &&
         (a.coord.empty() ||
          std::memcmp(a.coord.data(), b.coord.data(), a.coord.size() * sizeof(float)) == 0);
}

inline bool SameAtoms(const AtomList& a, const AtomList& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (!SameRecord(a[k], b[k])) return false;
  return true;
}

/// The invariants of what a read leaves: at least one start entry, the first
/// 0, strictly ascending and inside the atom list, every record with three
/// coordinates; an empty atom list has exactly the one entry 0.
inline void CheckReadLists(const AtomList& atoms, const ResidueStarts& starts) {
  FUZZ_CHECK(!starts.empty());
  FUZZ_CHECK(starts[0] == 0);
  if (atoms.empty()) {
    FUZZ_CHECK(starts.size() == 1);
    return;
  }
  for (std::size_t r = 1; r < starts.size(); ++r) FUZZ_CHECK(starts[r - 1] < starts[r]);
  FUZZ_CHECK(static_cast<std::size_t>(starts.back()) < atoms.size());
  for (const ResUnit& a : atoms) FUZZ_CHECK(a.coord.size() == 3);
  // Within a residue the records share resSeq and iCode; at each start they
  // differ from the record before.
  std::size_t next_start = 1;
  for (std::size_t k = 1; k < atoms.size(); ++k) {
    const bool starts_here =
        next_start < starts.size() && static_cast<std::size_t>(starts[next_start]) == k;
    const bool same =
        atoms[k].resSeq == atoms[k - 1].resSeq && atoms[k].iCode == atoms[k - 1].iCode;
    FUZZ_CHECK(starts_here != same);
    if (starts_here) ++next_start;
  }
  FUZZ_CHECK(next_start == starts.size());
}

}  // namespace quelltor::fuzz
