// The two gzip backends on arbitrary and on damaged gzip input: the ISA-L
// backend must hand out exactly what the zlib backend hands out and fail
// exactly when it fails, whatever the read sizes; and so must the byte
// source that inflates ahead on a thread of its own, with a ring and steps
// of any size.
//
// An input that starts with the gzip magic bytes is decoded as it is. Any
// other input is made into gzip first, damaged as its first bytes say:
//   byte 0: compression level (mod 10) and, in its high bits, how often the
//           compressor flushes (so that blocks end at any bit)
//   byte 1: strategy (mod 5) and the number of members (bits 4-5)
//   byte 2: damage: none, cut, flipped bit, overwritten run (mod 4)
//   bytes 3-6: where the damage goes (mod the size)
//   byte 7: seed of the read sizes
// and the rest is the text.

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "input/byte_source.hpp"
#include "input/gzip/compressed_input.hpp"
#include "input/gzip/gzip_decoder.hpp"

namespace quelltor::fuzz {
namespace {

struct Decoded {
  std::string bytes;
  bool failed = false;
};

Decoded Decode(const std::string& file, GzipBackend backend, std::uint32_t seed) {
  const MemoryFile memory(file);
  const int fd = ::open(memory.path(), O_RDONLY | O_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  Decoded d;
  {
    CompressedInput input(fd);
    while (input.pending() < 2 && input.fill()) {
    }
    GzipDecoder decoder(input, backend);
    std::vector<char> buffer(1 << 16);
    for (;;) {
      seed = seed * 1103515245u + 12345u;  // read sizes of 1 to 64 KiB, often tiny
      const std::size_t size = 1 + (seed >> 8) % ((seed & 1) ? 40 : buffer.size());
      const std::size_t n = decoder.read(buffer.data(), size);
      if (n == 0) break;
      d.bytes.append(buffer.data(), n);
    }
    d.failed = decoder.failed();
  }
  ::close(fd);
  return d;
}

// The same through a ByteSource that inflates ahead from the start, with a
// ring and steps drawn from `seed`: now and then tiny ones (each step a
// hand-over, and slow), mostly some thousands of bytes, so that the ring
// wraps around often.
Decoded ReadAheadDecode(const std::string& file, std::uint32_t seed) {
  const MemoryFile memory(file);
  ReadAhead read_ahead;
  read_ahead.enabled = true;
  read_ahead.file_bytes = 0;
  const bool tiny = (seed & 0x70) == 0;
  read_ahead.ring_bytes = 1 + (seed >> 8) % (tiny ? 300 : 40'000);
  read_ahead.step_bytes = std::max<std::size_t>(1, read_ahead.ring_bytes / (1 + (seed >> 4) % 8));
  ByteSource source(read_ahead);
  FUZZ_CHECK(source.open(memory.path()));
  Decoded d;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t size = 1 + (seed >> 8) % ((seed & 1) ? 40 : buffer.size());
    const std::size_t n = source.read(buffer.data(), size);
    if (n == 0) break;
    d.bytes.append(buffer.data(), n);
  }
  d.failed = source.failed();
  return d;
}

// `text` as gzip: `members` members, each deflated with flushes every
// `flush_every` bytes (0: none), of the kinds in turn.
std::string Compress(const std::string& text, int level, int strategy, unsigned members,
                     std::size_t flush_every) {
  static const int flushes[] = {Z_BLOCK, Z_PARTIAL_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH};
  std::string out;
  std::size_t pos = 0;
  for (unsigned m = 0; m < members; ++m) {
    const std::size_t end = m + 1 == members ? text.size() : pos + (text.size() - pos) / 2;
    z_stream z{};
    FUZZ_CHECK(deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, strategy) == Z_OK);
    std::vector<unsigned char> buffer(1 << 14);
    for (int turn = 0;; ++turn) {
      const std::size_t n = flush_every == 0 ? end - pos : std::min(flush_every, end - pos);
      const bool last = pos + n == end;
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + pos));
      z.avail_in = static_cast<uInt>(n);
      const int flush = last ? Z_FINISH : flushes[turn % 4];
      do {
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        deflate(&z, flush);
        out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
      } while (z.avail_out == 0);
      pos += n;
      if (last) break;
    }
    deflateEnd(&z);
  }
  return out;
}

}  // namespace
}  // namespace quelltor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelltor;
  using namespace quelltor::fuzz;
  std::string file;
  std::uint32_t seed = static_cast<std::uint32_t>(size);
  if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) {
    file.assign(reinterpret_cast<const char*>(data), size);
  } else {
    Bytes in(data, size);
    const std::uint8_t a = in.byte(), b = in.byte(), damage = in.byte() % 4;
    const std::uint32_t where = in.u32();
    seed = in.byte();
    const std::string text(reinterpret_cast<const char*>(data) + (size - in.left()), in.left());
    static const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE,
                                     Z_FIXED};
    file = Compress(text, a % 10, strategies[b % 5], 1 + ((b >> 4) & 3), (a >> 4) * 97);
    const std::size_t at = where % file.size();
    if (damage == 1) file.resize(at);
    if (damage == 2) file[at] = static_cast<char>(file[at] ^ (1 << (where >> 29)));
    if (damage == 3)
      for (std::size_t k = at; k < file.size() && k < at + 1 + (where >> 28); ++k)
        file[k] = static_cast<char>(file[k] * 31 + 7);
    if (file.size() < 2) return 0;
  }
  const Decoded zlib = Decode(file, GzipBackend::zlib, seed);
  if (HasGzipBackend(GzipBackend::isal)) {
    const Decoded isal = Decode(file, GzipBackend::isal, seed * 7 + 1);
    FUZZ_CHECK(zlib.failed == isal.failed);
    FUZZ_CHECK(zlib.bytes == isal.bytes);
  }
  // A file without the magic number is plain text to a byte source.
  if (file[0] == '\x1f' && file[1] == '\x8b') {
    const Decoded ahead = ReadAheadDecode(file, seed * 13 + 5);
    FUZZ_CHECK(zlib.failed == ahead.failed);
    FUZZ_CHECK(zlib.bytes == ahead.bytes);
  }
  return 0;
}
