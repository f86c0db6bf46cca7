// The block-header check that decides what ISA-L may decode. Whatever it
// calls complete_dynamic, zlib must accept: zlib reads each header here too
// (raw inflate stopping after the header) and is the judge.

#include "input/gzip/deflate_block.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/deflate_writer.hpp"

namespace quelltor {
namespace {

using test::BitWriter;
using test::DynamicHeader;

// Whether zlib reads the block header at the start of `bytes` (zero bits
// follow it) without an error, up to the block's first symbol.
bool ZlibTakesHeader(std::string bytes) {
  bytes.append(64, '\0');
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) std::abort();
  unsigned char out[64];
  z.next_in = reinterpret_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = out;
  z.avail_out = sizeof out;
  const int status = inflate(&z, Z_TREES);
  const bool at_codes = (z.data_type & 256) != 0;  // stopped at the first symbol
  inflateEnd(&z);
  return status == Z_OK && at_codes;
}

std::string Bytes(const DynamicHeader& h) {
  BitWriter out;
  test::WriteHeader(out, h);
  return out.bytes();
}

DeflateBlockStart Read(const std::string& bytes, unsigned skip = 0) {
  return ReadDeflateBlockStart(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                               skip);
}

// The two smallest complete codes that still hold what they must.
const std::vector<unsigned char> kTwoLiterals = [] {
  std::vector<unsigned char> lengths(257, 0);
  lengths['A'] = 1;
  lengths[256] = 1;
  return lengths;
}();
const std::vector<unsigned char> kTwoDistances = {1, 1};

TEST(deflate_block_start, hand_made_headers) {
  // zlib: whether zlib takes the header, as its rules say (only complete
  // codes, except a single distance code or none at all).
  struct Case {
    const char* what;
    DynamicHeader header;
    bool complete;
    bool zlib;
  };
  std::vector<Case> cases;
  cases.push_back({"complete codes", test::HeaderFor(kTwoLiterals, kTwoDistances), true, true});
  cases.push_back({"all 286 and 30 codes",
                   test::HeaderFor(test::AllLiteralLengths(), test::AllDistanceLengths()), true,
                   true});
  {
    // 287 literal/length codes: more than deflate has.
    std::vector<unsigned char> lit = test::AllLiteralLengths();
    lit.push_back(0);
    cases.push_back({"287 literal codes", test::HeaderFor(lit, kTwoDistances), false, false});
  }
  {
    std::vector<unsigned char> dist = test::AllDistanceLengths();
    dist.push_back(0);
    cases.push_back({"31 distance codes", test::HeaderFor(kTwoLiterals, dist), false, false});
  }
  {
    std::vector<unsigned char> lit = kTwoLiterals;
    lit['B'] = 1;  // three codes of one bit
    cases.push_back(
        {"over-subscribed literals", test::HeaderFor(lit, kTwoDistances), false, false});
  }
  {
    std::vector<unsigned char> lit = kTwoLiterals;
    lit['A'] = 2;  // half the code space unused
    cases.push_back({"incomplete literals", test::HeaderFor(lit, kTwoDistances), false, false});
  }
  {
    std::vector<unsigned char> lit = kTwoLiterals;
    lit[256] = 0;
    lit['B'] = 1;
    cases.push_back({"no end-of-block code", test::HeaderFor(lit, kTwoDistances), false, false});
  }
  // One distance code of one bit: zlib allows this incomplete code, but its
  // other half is invalid, so it is left to zlib.
  cases.push_back({"single distance code", test::HeaderFor(kTwoLiterals, {1}), false, true});
  cases.push_back({"no distance codes", test::HeaderFor(kTwoLiterals, {0}), false, true});
  {
    DynamicHeader h = test::HeaderFor(kTwoLiterals, kTwoDistances);
    h.code_length_code[18] = 0;  // 1/32 of the code-length code unused
    cases.push_back({"incomplete code-length code", h, false, false});
  }
  {
    DynamicHeader h = test::HeaderFor(kTwoLiterals, kTwoDistances);
    h.code_length_code[0] = 3;  // over-subscribed
    cases.push_back({"over-subscribed code-length code", h, false, false});
  }
  {
    // 257 + 2 lengths written with repeats: 'A' 1 (65 zeros first), then
    // zeros up to 256, then 1 for 256, then 1 1 for the distances.
    DynamicHeader h;
    h.literal_codes = 257;
    h.distance_codes = 2;
    h.symbols = {{18, 65 - 11}, {1, 0},  {18, 138 - 11}, {18, 190 - 138 - 11},
                 {1, 0},        {16, 0}, {1, 0}};
    // 65 zeros, 'A'=1, 138 + 52 = 190 zeros (66..255), 256=1, then 16
    // repeats the 1 three times: two distances and one too many.
    cases.push_back({"repeat past the last length", h, false, false});
    h.symbols = {{18, 65 - 11}, {1, 0}, {18, 138 - 11}, {18, 190 - 138 - 11},
                 {1, 0},        {1, 0}, {1, 0}};
    cases.push_back({"the same with single lengths", h, true, true});
  }
  {
    DynamicHeader h = test::HeaderFor(kTwoLiterals, kTwoDistances);
    h.symbols.insert(h.symbols.begin(), {16, 0});  // nothing to repeat yet
    h.symbols.pop_back();
    h.symbols.pop_back();
    h.symbols.pop_back();
    cases.push_back({"repeat before any length", h, false, false});
  }
  for (const Case& c : cases) {
    const std::string bytes = Bytes(c.header);
    EXPECT_EQ(Read(bytes).complete_dynamic, c.complete) << c.what;
    EXPECT_TRUE(Read(bytes).final) << c.what;
    EXPECT_EQ(ZlibTakesHeader(bytes), c.zlib) << c.what;
  }
}

TEST(deflate_block_start, other_block_types_and_bfinal) {
  // BFINAL, then BTYPE: stored (0), fixed (1), dynamic (2), reserved (3).
  for (unsigned type = 0; type < 4; ++type) {
    for (unsigned final = 0; final < 2; ++final) {
      BitWriter out;
      out.put(final, 1);
      out.put(type, 2);
      out.put(0, 29);
      const DeflateBlockStart start = Read(out.bytes());
      EXPECT_FALSE(start.complete_dynamic) << type;
      EXPECT_EQ(start.final, final == 1) << type;
    }
  }
  EXPECT_FALSE(Read("").complete_dynamic);
}

TEST(deflate_block_start, read_after_any_number_of_used_bits) {
  const DynamicHeader h =
      test::HeaderFor(test::AllLiteralLengths(), test::AllDistanceLengths(), false);
  for (unsigned skip = 0; skip < 8; ++skip) {
    BitWriter out;
    out.put(0x5a, skip);  // the end of the block before
    test::WriteHeader(out, h);
    const DeflateBlockStart start = Read(out.bytes(), skip);
    EXPECT_TRUE(start.complete_dynamic) << skip;
    EXPECT_FALSE(start.final) << skip;
  }
}

TEST(deflate_block_start, a_cut_header_is_never_complete) {
  const std::string bytes =
      Bytes(test::HeaderFor(test::AllLiteralLengths(), test::AllDistanceLengths()));
  ASSERT_TRUE(Read(bytes).complete_dynamic);
  for (std::size_t size = 0; size < bytes.size(); ++size)
    EXPECT_FALSE(Read(bytes.substr(0, size)).complete_dynamic) << size;
}

// Random complete code lengths for `n` symbols, `must` among them: leaves of
// a code tree split at random.
std::vector<unsigned char> RandomCompleteLengths(std::mt19937& rng, unsigned n, int must) {
  std::vector<unsigned char> leaves = {1, 1};
  const unsigned count = 2 + rng() % (n - 1);
  while (leaves.size() < count) {
    const std::size_t k = rng() % leaves.size();
    if (leaves[k] >= 15) continue;
    ++leaves[k];
    leaves.push_back(leaves[k]);
  }
  std::vector<unsigned> symbols(n);
  for (unsigned s = 0; s < n; ++s) symbols[s] = s;
  std::shuffle(symbols.begin(), symbols.end(), rng);
  if (must >= 0) std::swap(*std::find(symbols.begin(), symbols.end(), unsigned(must)), symbols[0]);
  std::vector<unsigned char> lengths(n, 0);
  for (std::size_t k = 0; k < leaves.size(); ++k) lengths[symbols[k]] = leaves[k];
  return lengths;
}

TEST(deflate_block_start, random_headers_agree_with_zlib) {
  std::mt19937 rng(21);
  int complete = 0;
  for (int round = 0; round < 20000; ++round) {
    DynamicHeader h;
    bool well_made = rng() % 2 == 0;
    if (well_made) {
      // Complete codes, now and then with a length changed.
      const unsigned nlen = 257 + rng() % 30, ndist = 1 + rng() % 30;
      std::vector<unsigned char> lit = RandomCompleteLengths(rng, nlen, 256);
      std::vector<unsigned char> dist =
          ndist == 1 ? std::vector<unsigned char>{1} : RandomCompleteLengths(rng, ndist, -1);
      if (rng() % 4 == 0) {
        lit[rng() % nlen] = static_cast<unsigned char>(rng() % 16);
        well_made = false;
      }
      h = test::HeaderFor(lit, dist, rng() % 2 == 0);
    } else {
      h.literal_codes = 257 + rng() % 32;
      h.distance_codes = 1 + rng() % 32;
      for (auto& len : h.code_length_code) len = static_cast<unsigned char>(rng() % 8);
      if (rng() % 2) h.code_length_code = test::PlainCodeLengthCode();
      for (unsigned k = 0, n = rng() % 320; k < n; ++k)
        h.symbols.emplace_back(rng() % 19, rng() % 128);
    }
    std::string bytes = Bytes(h);
    if (rng() % 8 == 0) {
      bytes[rng() % bytes.size()] ^= static_cast<char>(1 << (rng() % 8));
      well_made = false;
    }
    const DeflateBlockStart start = Read(bytes);
    if (start.complete_dynamic) {
      ++complete;
      ASSERT_TRUE(ZlibTakesHeader(bytes)) << "round " << round;
    }
    if (well_made && h.distance_codes > 1) {
      // Both codes complete by construction: no reason to refuse.
      EXPECT_TRUE(ZlibTakesHeader(bytes)) << "round " << round;
      EXPECT_TRUE(start.complete_dynamic) << "round " << round;
    }
  }
  EXPECT_GT(complete, 5000);
}

}  // namespace
}  // namespace quelltor
