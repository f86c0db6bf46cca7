// The two gzip backends. zlib is the reference: on every file, clean or
// damaged, the ISA-L backend must hand out the same bytes and fail the same
// way, whatever the read sizes. Hand-made deflate streams pin the cases
// where ISA-L alone would differ (damaged headers it accepts, the end of a
// truncated stream, references before the start of the data), with their
// outcome worked out from the stream itself.

#include "input/gzip/gzip_decoder.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/deflate_writer.hpp"
#include "support/gzip_member.hpp"
#include "support/test_support.hpp"

namespace quelltor {
namespace {

using test::BitWriter;
using test::BlockCodes;
using test::GzipWrap;

struct Decoded {
  std::string bytes;
  bool failed = false;
  std::uint64_t zlib_bytes = 0;  // not compared: how, not what
  bool operator==(const Decoded& o) const { return bytes == o.bytes && failed == o.failed; }
};

std::ostream& operator<<(std::ostream& os, const Decoded& d) {
  return os << d.bytes.size() << " bytes" << (d.failed ? ", failed" : "");
}

// Everything the decoder hands out for `file`, read in sizes drawn from
// `seed`, or all of `fixed` bytes when seed is 0 (by default 256 KiB, the
// readers' block).
Decoded Decode(const std::string& file, GzipBackend backend, unsigned seed,
               std::size_t fixed = std::size_t{1} << 18) {
  const int fd = ::memfd_create("quelltor_gzip_test", MFD_CLOEXEC);
  if (fd < 0 || ::write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size()) ||
      ::lseek(fd, 0, SEEK_SET) != 0)
    std::abort();
  CompressedInput input(fd);
  while (input.pending() < 2 && input.fill()) {
  }
  GzipDecoder decoder(input, backend);
  std::mt19937 rng(seed);
  std::vector<char> buffer(1 << 18);
  Decoded d;
  for (;;) {
    std::size_t size = fixed;
    if (seed != 0) {
      const unsigned kind = rng() % 3;
      size = kind == 0 ? 1 + rng() % 16 : kind == 1 ? 1 + rng() % 5000 : 1 + rng() % buffer.size();
    }
    const std::size_t n = decoder.read(buffer.data(), size);
    if (n == 0) break;
    d.bytes.append(buffer.data(), n);
  }
  d.failed = decoder.failed();
  d.zlib_bytes = decoder.zlib_bytes();
  ::close(fd);
  return d;
}

bool HaveIsal() { return HasGzipBackend(GzipBackend::isal); }

// The backends in this build.
std::vector<GzipBackend> Backends() {
  if (HaveIsal()) return {GzipBackend::zlib, GzipBackend::isal};
  return {GzipBackend::zlib};
}

// Expects `want` from every backend, with whole blocks and odd read sizes.
void ExpectEveryBackend(const std::string& file, const Decoded& want, const std::string& what) {
  for (GzipBackend backend : Backends())
    for (unsigned seed : {0u, 1u, 2u})
      EXPECT_EQ(Decode(file, backend, seed), want)
          << what << ", " << (backend == GzipBackend::isal ? "ISA-L" : "zlib") << ", reads "
          << seed;
}

std::string Text(std::mt19937& rng, std::size_t size, int noise = 8) {
  static const char* words[] = {"ATOM  ", "HETATM", "  12.345",   "\n",         " CA ",
                                "ALA A",  "\r\n",   "1.00 20.00", "_atom_site."};
  std::string out;
  while (out.size() < size) {
    if (noise > 0 && rng() % noise == 0)
      out.push_back(static_cast<char>(rng()));
    else
      out += words[rng() % 9];
  }
  out.resize(size);
  return out;
}

std::string Random(std::mt19937& rng, std::size_t size) {
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// A block of literals only, under the complete 286-symbol code. `ends` gets,
// for each literal, the bit just past its code, counted from the start of
// the deflate data.
void LiteralBlock(BitWriter& out, const std::string& text, bool final,
                  std::vector<std::size_t>* ends = nullptr) {
  const BlockCodes codes(test::AllLiteralLengths(), test::AllDistanceLengths());
  codes.header(out, final);
  for (unsigned char c : text) {
    codes.symbol(out, c);
    if (ends) ends->push_back(out.bits());
  }
  codes.end(out);
}

TEST(gzip_backends, hand_made_back_references) {
  const BlockCodes codes(test::AllLiteralLengths(), test::AllDistanceLengths());
  struct Case {
    const char* what;
    std::string deflate;
    std::string text;  // what the stream means up to its end or its fault
    bool failed;
  };
  std::vector<Case> cases;
  {
    // Length code 284 with all five extra bits set: 227 + 31 = 258, which
    // deflate writes as code 285, but zlib reads it so.
    BitWriter out;
    codes.header(out, true);
    codes.symbol(out, 'A');
    codes.symbol(out, 284);
    out.put(31, 5);
    codes.distance_symbol(out, 0);
    codes.end(out);
    cases.push_back({"length 258 as code 284", out.bytes(), std::string(259, 'A'), false});
  }
  for (unsigned distance : {2u, 3u}) {
    // Two bytes of data: distance 2 reaches the first, 3 reaches before it.
    BitWriter out;
    codes.header(out, true);
    codes.symbol(out, 'A');
    codes.symbol(out, 'B');
    codes.match(out, 3, distance);
    codes.end(out);
    cases.push_back({"distance to the first byte or before it", out.bytes(),
                     distance == 2 ? "ABABA" : "AB", distance == 3});
  }
  for (unsigned distance : {100u, 101u}) {
    // The same across a block boundary: the first block holds 100 bytes.
    BitWriter out;
    std::string first;
    for (int k = 0; k < 10; ++k) first += "0123456789";
    LiteralBlock(out, first, false);
    codes.header(out, true);
    codes.match(out, 10, distance);
    codes.end(out);
    cases.push_back({"distance into the block before", out.bytes(),
                     distance == 100 ? first + "0123456789" : first, distance == 101});
  }
  std::mt19937 rng(5);
  for (std::size_t before : {32768u, 32767u}) {
    // Distance 32768, the whole window, after 32768 or 32767 bytes.
    const std::string first = Random(rng, before);
    BitWriter out;
    LiteralBlock(out, first, false);
    codes.header(out, true);
    codes.match(out, 258, 32768);
    codes.end(out);
    cases.push_back({"distance 32768", out.bytes(),
                     before == 32768 ? first + first.substr(0, 258) : first, before == 32767});
  }
  for (const Case& c : cases) {
    std::string text = c.text;
    if (c.failed) text += "?";  // the trailer may say anything: it is never reached
    ExpectEveryBackend(GzipWrap(c.deflate, text), {c.text, c.failed}, c.what);
  }
}

TEST(gzip_backends, each_member_has_its_own_window) {
  const BlockCodes codes(test::AllLiteralLengths(), test::AllDistanceLengths());
  BitWriter out;
  codes.header(out, true);
  codes.match(out, 3, 3);  // would repeat the first member's "ABC"
  codes.end(out);
  const std::string first = test::gzip_member("ABC");
  ExpectEveryBackend(first + GzipWrap(out.bytes(), "ABCABC"), {"ABC", true},
                     "reference into the member before");
}

TEST(gzip_backends, headers_zlib_rejects_stop_the_data) {
  // A clean first block, then one whose header zlib refuses: its data must
  // not come out (ISA-L on its own decodes incomplete codes).
  std::vector<unsigned char> incomplete(257, 0);
  incomplete['x'] = 2;  // 'x' and the end of block share half the code space
  incomplete[256] = 2;
  BitWriter out;
  LiteralBlock(out, "first block ", false);
  test::WriteHeader(out, test::HeaderFor(incomplete, {1, 1}));
  const BlockCodes bad(incomplete, {1, 1});
  for (int k = 0; k < 50; ++k) bad.symbol(out, 'x');
  bad.end(out);
  ExpectEveryBackend(GzipWrap(out.bytes(), "first block " + std::string(50, 'x')),
                     {"first block ", true}, "incomplete literal code");

  // A single distance code of one bit: zlib takes it, and fails at the
  // first use of the other, missing code.
  std::vector<unsigned char> lit(258, 0);
  lit['y'] = 2;
  lit[256] = 2;
  lit[257] = 1;  // length 3
  const BlockCodes one_distance(lit, {1});
  BitWriter second;
  one_distance.header(second, true);
  one_distance.symbol(second, 'y');
  one_distance.symbol(second, 257);
  one_distance.distance_symbol(second, 0);  // distance 1: "yyy"
  one_distance.symbol(second, 257);
  second.put_code(1, 1);  // the distance code nobody has
  one_distance.end(second);
  ExpectEveryBackend(GzipWrap(second.bytes(), "yyyyyyy"), {"yyyy", true}, "missing distance code");
}

TEST(gzip_backends, gzip_header_fields_and_trailer) {
  const std::string text = "HEADER    header flags\n";
  const std::string member = test::gzip_member(text);
  const std::string body = member.substr(10);  // deflate data and trailer
  const std::string plain = member.substr(0, 10);
  // FEXTRA, FNAME and FCOMMENT (RFC 1952): two bytes of extra field, a name
  // and a comment, each ended by a zero byte.
  const std::string fields = std::string("\x1f\x8b\x08\x1c\0\0\0\0\0\x03", 10) +
                             std::string("\x02\0ab", 4) + std::string("name\0comment\0", 13);
  // The same with FHCRC: the low two bytes of the CRC-32 of the header.
  std::string hcrc = fields;
  hcrc[3] = 0x1e;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(hcrc.data()), hcrc.size());
  hcrc += std::string{static_cast<char>(crc & 0xff), static_cast<char>((crc >> 8) & 0xff)};
  std::string bad_hcrc = hcrc;
  bad_hcrc.back() ^= 1;
  std::string wrong_method = plain, reserved_flag = plain, bad_crc = member, bad_size = member;
  wrong_method[2] = 7;
  reserved_flag[3] = 0x20;
  bad_crc[member.size() - 8] ^= 1;
  bad_size[member.size() - 4] ^= 1;
  struct Case {
    const char* what;
    std::string file;
    Decoded want;
  };
  const std::vector<Case> cases = {
      {"extra field, name and comment", fields + body, {text, false}},
      {"header CRC", hcrc + body, {text, false}},
      {"wrong header CRC", bad_hcrc + body, {"", true}},
      {"method other than deflate", wrong_method + body, {"", true}},
      {"reserved flag", reserved_flag + body, {"", true}},
      // The data comes out whole before the trailer is read.
      {"wrong CRC", bad_crc, {text, true}},
      {"wrong length", bad_size, {text, true}},
      {"trailer cut short", member.substr(0, member.size() - 3), {text, true}},
  };
  for (const Case& c : cases) ExpectEveryBackend(c.file, c.want, c.what);
}

// What zlib's inflate gives in one call that has all of `file` and room for
// everything: each symbol whose bits are all there.
Decoded OneCall(std::string file, std::size_t room) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) std::abort();
  std::string out(room, '\0');
  z.next_in = reinterpret_cast<Bytef*>(file.data());
  z.avail_in = static_cast<uInt>(file.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&z, Z_NO_FLUSH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return {out, status != Z_STREAM_END};
}

TEST(gzip_backends, a_cut_hands_out_the_same_for_every_read_size) {
  // zlib may stop with a match half copied when the room runs out; when the
  // input ends just then, the rest must still come out.
  std::mt19937 rng(15);
  const std::string text = Text(rng, 20'000);
  const std::string member = test::gzip_member(text, 9);
  for (std::size_t cut = 12; cut < member.size() - 8; cut += 1 + rng() % 24) {
    const std::string file = member.substr(0, cut);
    const Decoded want = OneCall(file, text.size() + 1);
    ASSERT_TRUE(want.failed);
    for (GzipBackend backend : Backends())
      for (std::size_t size : {3u, 100u, 4096u, 1u << 18})
        ASSERT_EQ(Decode(file, backend, 0, size), want) << "cut " << cut << ", reads of " << size;
  }
}

TEST(gzip_backends, long_blocks_and_their_truncation) {
  // One block of literals longer than the input buffer, and one longer than
  // the input kept for ISA-L's block, whole and cut: a cut hands out the
  // literals whose codes end before it.
  std::mt19937 rng(9);
  for (std::size_t size : {std::size_t{300'000}, std::size_t{2'600'000}}) {
    const std::string text = Random(rng, size);
    BitWriter out;
    std::vector<std::size_t> ends;
    LiteralBlock(out, text, true, &ends);
    const std::string file = GzipWrap(out.bytes(), text);
    ExpectEveryBackend(file, {text, false}, "long block");
    for (std::size_t cut : {std::size_t{2000}, size / 3, size - 10}) {
      const std::size_t complete_bits = (cut - 10) * 8;  // behind the gzip header
      const std::size_t literals =
          std::upper_bound(ends.begin(), ends.end(), complete_bits) - ends.begin();
      ExpectEveryBackend(file.substr(0, cut), {text.substr(0, literals), true}, "cut long block");
    }
  }
}

TEST(gzip_backends, isal_does_the_work_on_clean_files) {
  if (!HaveIsal()) GTEST_SKIP() << "built without ISA-L";
  // Archive entries and gzip -9 output: dynamic blocks only, all ISA-L's.
  for (const std::string& path : {std::string(QUELLTOR_TEST_DATA) + "/pdb1avy.ent.gz",
                                  std::string(QUELLTOR_TEST_DATA) + "/1ubq.cif.gz",
                                  std::string(QUELLTOR_TEST_GZ_FORMS) + "/1crn.pdb.gz"}) {
    const Decoded d = Decode(test::file_bytes(path), GzipBackend::isal, 0);
    EXPECT_FALSE(d.failed) << path;
    EXPECT_EQ(d.zlib_bytes, 0u) << path;
  }
  // A block of 300 kB, more than one input buffer, is kept whole for ISA-L;
  // one of 2.6 MB is finished by zlib; stored and fixed blocks are zlib's.
  std::mt19937 rng(16);
  for (std::size_t size : {std::size_t{300'000}, std::size_t{2'600'000}}) {
    const std::string text = Random(rng, size);
    BitWriter out;
    LiteralBlock(out, text, true);
    const Decoded d = Decode(GzipWrap(out.bytes(), text), GzipBackend::isal, 0);
    EXPECT_EQ(d.bytes.size(), size);
    if (size < 1'000'000)
      EXPECT_EQ(d.zlib_bytes, 0u);
    else
      EXPECT_GT(d.zlib_bytes, 0u);
  }
  const std::string text = Text(rng, 50'000);
  for (int level : {0, 1}) {
    const std::string file =
        test::gzip_member(text, level, level == 0 ? Z_DEFAULT_STRATEGY : Z_FIXED);
    EXPECT_EQ(Decode(file, GzipBackend::isal, 0).zlib_bytes, text.size()) << "level " << level;
  }
}

// One member of `text` from zlib, its blocks cut by flushes of every kind
// (so that they end at any bit) and coded now stored, now fixed, now
// dynamic.
std::string MixedMember(std::mt19937& rng, const std::string& text) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string out;
  std::vector<unsigned char> buffer(1 << 16);
  std::size_t pos = 0;
  static const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  static const int flushes[] = {Z_NO_FLUSH, Z_BLOCK, Z_PARTIAL_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH};
  for (;;) {
    const std::size_t n = std::min<std::size_t>(text.size() - pos, rng() % 20000);
    const bool last = pos + n == text.size();
    if (deflateParams(&z, static_cast<int>(rng() % 10), strategies[rng() % 5]) == Z_STREAM_ERROR)
      std::abort();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + pos));
    z.avail_in = static_cast<uInt>(n);
    const int flush = last ? Z_FINISH : flushes[rng() % 5];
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
  return out;
}

// gzip files of every sort this test makes: members from zlib at every
// level and strategy, mixed members, several and empty members, zero
// padding and trailing bytes.
std::string SomeGzipFile(std::mt19937& rng) {
  const std::size_t size = rng() % 4 == 0 ? rng() % 300 : rng() % 60'000;
  const std::string text = Text(rng, size, rng() % 3 == 0 ? 0 : 8);
  std::string file;
  const unsigned members = rng() % 3 == 0 ? 1 + rng() % 4 : 1;
  std::size_t pos = 0;
  for (unsigned m = 0; m < members; ++m) {
    const std::size_t n = m + 1 == members ? text.size() - pos : rng() % (text.size() - pos + 1);
    const std::string part = text.substr(pos, n);
    pos += n;
    file +=
        rng() % 2 ? MixedMember(rng, part) : test::gzip_member(part, static_cast<int>(rng() % 10));
  }
  if (rng() % 6 == 0) file += std::string(1 + rng() % 600, '\0');
  if (rng() % 10 == 0) file += "x";
  return file;
}

// Damaged forms of `file`: cut at many points, a bit flipped at many,
// runs of random bytes, the trailer's CRC and length changed.
std::vector<std::string> Damaged(std::mt19937& rng, const std::string& file, std::size_t count) {
  std::vector<std::string> out;
  const std::size_t step = 1 + file.size() / count;
  for (std::size_t cut = 2; cut < file.size(); cut += 1 + rng() % step)
    out.push_back(file.substr(0, cut));
  for (std::size_t pos = 0; pos < file.size(); pos += 1 + rng() % step) {
    std::string d = file;
    d[pos] = static_cast<char>(d[pos] ^ (1 << (rng() % 8)));
    out.push_back(d);
  }
  for (std::size_t k = 0; k < count / 4; ++k) {
    std::string d = file;
    const std::size_t pos = rng() % file.size();
    for (std::size_t q = pos; q < file.size() && q < pos + 1 + rng() % 16; ++q)
      d[q] = static_cast<char>(rng());
    out.push_back(d);
  }
  for (std::size_t back = 1; back <= 8 && back <= file.size(); ++back) {
    std::string d = file;
    d[file.size() - back] ^= 1;
    out.push_back(d);
  }
  return out;
}

void ExpectSameFromBoth(const std::string& file, unsigned seed, const std::string& what) {
  const Decoded reference = Decode(file, GzipBackend::zlib, 0);
  ASSERT_EQ(Decode(file, GzipBackend::isal, seed), reference)
      << what << " (" << file.size() << " bytes, reads " << seed << ")";
}

TEST(gzip_backends, same_outcome_on_made_and_damaged_files) {
  if (!HaveIsal()) GTEST_SKIP() << "built without ISA-L";
  std::mt19937 rng(12);
  unsigned seed = 1;
  for (int round = 0; round < 24; ++round) {
    const std::string file = SomeGzipFile(rng);
    ExpectSameFromBoth(file, seed++, "round " + std::to_string(round));
    for (const std::string& damaged : Damaged(rng, file, 80))
      ExpectSameFromBoth(damaged, seed++, "damaged, round " + std::to_string(round));
  }
}

TEST(gzip_backends, same_outcome_on_the_fixtures_whole_and_damaged) {
  if (!HaveIsal()) GTEST_SKIP() << "built without ISA-L";
  const std::vector<std::string> paths = test::gzip_fixture_paths();
  ASSERT_GE(paths.size(), 6u);  // three in tests/data, the rest made at build time
  std::mt19937 rng(13);
  unsigned seed = 1;
  for (const std::string& path : paths) {
    const std::string file = test::file_bytes(path);
    ExpectSameFromBoth(file, seed++, path);
    for (const std::string& damaged : Damaged(rng, file, 150))
      ExpectSameFromBoth(damaged, seed++, path + ", damaged");
  }
}

TEST(gzip_backends, member_ends_at_the_end_of_the_input_buffer) {
  // Stored blocks make a first member of exactly chosen size, ending at or
  // near the end of the first read of the input.
  std::mt19937 rng(14);
  const std::string second_text = Text(rng, 5000);
  const std::string second = test::gzip_member(second_text, 9);
  for (long delta = -12; delta <= 12; ++delta) {
    const std::size_t size = CompressedInput::kBlock + delta;
    // 10 header + 5 per stored block + data + 8 trailer; blocks of 60000.
    const std::size_t data = size - 18 - 5 * 3;
    const std::string text = Text(rng, data);
    BitWriter out;
    for (std::size_t pos = 0, k = 0; k < 3; ++k) {
      const std::size_t n = k < 2 ? 60000 : data - 120000;
      out.put(k == 2 ? 1 : 0, 1);
      out.put(0, 2);
      out.align();
      out.put(static_cast<unsigned>(n), 16);
      out.put(static_cast<unsigned>(~n & 0xffff), 16);
      for (std::size_t q = 0; q < n; ++q) out.put(static_cast<unsigned char>(text[pos + q]), 8);
      pos += n;
    }
    const std::string first = GzipWrap(out.bytes(), text);
    ASSERT_EQ(first.size(), size);
    ExpectEveryBackend(first + second, {text + second_text, false}, "stored member then another");
    ExpectEveryBackend(first + std::string(3, '\0'), {text, false}, "stored member then zeros");
  }
}

}  // namespace
}  // namespace quelltor
