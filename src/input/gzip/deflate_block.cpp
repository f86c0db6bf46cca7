#include "input/gzip/deflate_block.hpp"

#include <array>
#include <cstdint>

namespace quelltor {

namespace {

constexpr int kMaxCodeBits = 15;
constexpr unsigned kMaxLiteralCodes = 286;
constexpr unsigned kMaxDistanceCodes = 30;
constexpr unsigned kEndOfBlock = 256;
// The order in which the lengths of the code-length code are stored.
constexpr std::array<unsigned char, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};

// The input's bits, least significant first, as deflate packs them.
class BitReader {
 public:
  BitReader(const unsigned char* data, std::size_t size, unsigned skip)
      : data_(data), bits_(static_cast<std::uint64_t>(size) * 8), pos_(skip) {}

  // The next `count` (at most 16) bits as a number; false when the input
  // ends before them.
  bool take(unsigned count, unsigned& value) {
    if (pos_ + count > bits_) return false;
    value = 0;
    for (unsigned k = 0; k < count; ++k, ++pos_)
      value |= ((data_[pos_ >> 3] >> (pos_ & 7)) & 1u) << k;
    return true;
  }

 private:
  const unsigned char* data_;
  std::uint64_t bits_;
  std::uint64_t pos_;
};

// A canonical Huffman code, decoded bit by bit: slow, and only ever used on
// the few hundred bits of one header.
class CanonicalCode {
 public:
  // Builds the code for `lengths[0, n)`; complete() says whether its codes
  // fill the code space exactly (neither over-subscribed nor incomplete).
  CanonicalCode(const unsigned char* lengths, unsigned n) {
    for (unsigned s = 0; s < n; ++s) ++count_[lengths[s]];
    int left = 1;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      left = left * 2 - count_[len];
      if (left < 0) break;
    }
    complete_ = left == 0;
    std::array<unsigned, kMaxCodeBits + 2> offset{};
    for (int len = 1; len <= kMaxCodeBits; ++len) offset[len + 1] = offset[len] + count_[len];
    for (unsigned s = 0; s < n; ++s)
      if (lengths[s] != 0) symbols_[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
  }

  bool complete() const { return complete_; }

  // The next symbol; false when the input ends first. Only for a complete
  // code, where every bit string starts with some code.
  bool decode(BitReader& bits, unsigned& symbol) const {
    unsigned code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      unsigned bit;
      if (!bits.take(1, bit)) return false;
      code |= bit;
      const unsigned count = count_[len];
      if (code - first < count) {
        symbol = symbols_[index + (code - first)];
        return true;
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return false;
  }

 private:
  std::array<unsigned, kMaxCodeBits + 1> count_{};
  std::array<std::uint16_t, kMaxLiteralCodes + kMaxDistanceCodes> symbols_{};
  bool complete_ = false;
};

}  // namespace

DeflateBlockStart ReadDeflateBlockStart(const unsigned char* data, std::size_t size,
                                        unsigned skip_bits) {
  DeflateBlockStart start;
  BitReader bits(data, size, skip_bits);
  unsigned final, type;
  if (!bits.take(1, final) || !bits.take(2, type)) return start;
  start.final = final != 0;
  if (type != 2) return start;
  unsigned hlit, hdist, hclen;
  if (!bits.take(5, hlit) || !bits.take(5, hdist) || !bits.take(4, hclen)) return start;
  const unsigned literal_codes = hlit + 257, distance_codes = hdist + 1;
  if (literal_codes > kMaxLiteralCodes || distance_codes > kMaxDistanceCodes) return start;

  std::array<unsigned char, 19> code_lengths{};
  for (unsigned k = 0; k < hclen + 4; ++k) {
    unsigned len;
    if (!bits.take(3, len)) return start;
    code_lengths[kCodeLengthOrder[k]] = static_cast<unsigned char>(len);
  }
  const CanonicalCode length_code(code_lengths.data(), 19);
  if (!length_code.complete()) return start;

  std::array<unsigned char, kMaxLiteralCodes + kMaxDistanceCodes> lengths{};
  const unsigned total = literal_codes + distance_codes;
  for (unsigned have = 0; have < total;) {
    unsigned symbol;
    if (!length_code.decode(bits, symbol)) return start;
    if (symbol < 16) {
      lengths[have++] = static_cast<unsigned char>(symbol);
      continue;
    }
    unsigned repeat, extra;
    unsigned char value = 0;
    if (symbol == 16) {
      if (have == 0) return start;  // nothing to repeat
      value = lengths[have - 1];
      if (!bits.take(2, extra)) return start;
      repeat = 3 + extra;
    } else if (symbol == 17) {
      if (!bits.take(3, extra)) return start;
      repeat = 3 + extra;
    } else {
      if (!bits.take(7, extra)) return start;
      repeat = 11 + extra;
    }
    if (have + repeat > total) return start;
    while (repeat-- > 0) lengths[have++] = value;
  }
  if (lengths[kEndOfBlock] == 0) return start;
  start.complete_dynamic = CanonicalCode(lengths.data(), literal_codes).complete() &&
                           CanonicalCode(lengths.data() + literal_codes, distance_codes).complete();
  return start;
}

}  // namespace quelltor
