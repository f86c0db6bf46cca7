#pragma once
// gzip bytes for the reader tests, made with zlib's deflate, independently of
// the inflating code; text to compress; the gzip fixtures.

#include <dirent.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace quelltor::test {

/// One gzip member holding `text`, at the given compression level (0 stores)
/// and with zlib's strategy (Z_FIXED: fixed codes only).
inline std::string gzip_member(const std::string& text, int level = 6,
                               int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, strategy) != Z_OK) std::abort();
  std::string out(deflateBound(&z, text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

/// The text of one gzip member, inflated by zlib.
inline std::string gunzip(const std::string& bytes) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) std::abort();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buffer[1 << 16];
  int status;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) std::abort();
    out.append(buffer, sizeof buffer - z.avail_out);
  } while (status != Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

/// Line-like text that compresses, with some incompressible noise.
inline std::string random_text(std::mt19937& rng, std::size_t size) {
  static const char* words[] = {"ATOM  ", "HETATM", "  12.345", "\n", " CA ", "ALA A", "\r\n"};
  std::string out;
  while (out.size() < size) {
    if (rng() % 8 == 0)
      out.push_back(static_cast<char>(rng()));
    else
      out += words[rng() % 7];
  }
  out.resize(size);
  return out;
}

/// The gzip fixtures: tests/data and the forms the CLI tests write with
/// Python's gzip module at build time (many members, zero padding, trailing
/// garbage, bad CRC and length), sorted by path.
inline std::vector<std::string> gzip_fixture_paths() {
  std::vector<std::string> paths;
  for (const char* dir : {QUELLTOR_TEST_DATA, QUELLTOR_TEST_GZ_FORMS}) {
    DIR* d = ::opendir(dir);
    if (!d) continue;
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0)
        paths.push_back(std::string(dir) + "/" + name);
    }
    ::closedir(d);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace quelltor::test
