#pragma once
// Deflate streams written bit by bit after RFC 1951, for what no compressor
// makes on purpose: chosen Huffman code lengths, given symbols, damage in an
// exact place.

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace quelltor::test {

class BitWriter {
 public:
  /// `count` bits of `value`, least significant first (header fields, extra bits).
  void put(unsigned value, unsigned count) {
    for (unsigned k = 0; k < count; ++k) push((value >> k) & 1u);
  }
  /// A Huffman code, most significant bit first.
  void put_code(unsigned code, unsigned length) {
    for (unsigned k = length; k-- > 0;) push((code >> k) & 1u);
  }
  /// Pads to a whole byte with zero bits.
  void align() {
    while (bits_ % 8 != 0) push(0);
  }
  std::string bytes() const { return bytes_; }
  std::size_t bits() const { return bits_; }

 private:
  void push(unsigned bit) {
    if (bits_ % 8 == 0) bytes_.push_back('\0');
    bytes_.back() = static_cast<char>(bytes_.back() | (bit << (bits_ % 8)));
    ++bits_;
  }
  std::string bytes_;
  std::size_t bits_ = 0;
};

/// The canonical codes of RFC 1951 3.2.2 for these code lengths.
inline std::vector<unsigned> CanonicalCodes(const std::vector<unsigned char>& lengths) {
  std::array<unsigned, 16> count{}, next{};
  for (unsigned char len : lengths) ++count[len];
  count[0] = 0;
  unsigned code = 0;
  for (int len = 1; len < 16; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  std::vector<unsigned> codes(lengths.size());
  for (std::size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
  return codes;
}

/// A code-length code in which symbols 0-12 take 4 bits and 13-18 take 5:
/// complete, so any sequence of code lengths can be written under it.
inline std::array<unsigned char, 19> PlainCodeLengthCode() {
  std::array<unsigned char, 19> lengths{};
  for (int s = 0; s < 19; ++s) lengths[s] = s < 13 ? 4 : 5;
  return lengths;
}

/// The header of a dynamic-code block, field by field: HLIT and HDIST as
/// counts, the code-length code's 19 lengths (all written), and the
/// sequence of code-length symbols with their extra bits.
struct DynamicHeader {
  bool final = true;
  unsigned literal_codes = 257;
  unsigned distance_codes = 1;
  std::array<unsigned char, 19> code_length_code = PlainCodeLengthCode();
  std::vector<std::pair<unsigned, unsigned>> symbols;  // (0-18, extra bits)
};

inline void WriteHeader(BitWriter& out, const DynamicHeader& h) {
  static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  out.put(h.final ? 1 : 0, 1);
  out.put(2, 2);
  out.put(h.literal_codes - 257, 5);
  out.put(h.distance_codes - 1, 5);
  out.put(19 - 4, 4);
  for (int k = 0; k < 19; ++k) out.put(h.code_length_code[order[k]], 3);
  const std::vector<unsigned char> cl(h.code_length_code.begin(), h.code_length_code.end());
  const std::vector<unsigned> codes = CanonicalCodes(cl);
  for (const auto& [symbol, extra] : h.symbols) {
    out.put_code(codes[symbol], cl[symbol]);
    if (symbol == 16) out.put(extra, 2);
    if (symbol == 17) out.put(extra, 3);
    if (symbol == 18) out.put(extra, 7);
  }
}

/// A header that writes each length as itself, no repeats.
inline DynamicHeader HeaderFor(const std::vector<unsigned char>& literal_lengths,
                               const std::vector<unsigned char>& distance_lengths,
                               bool final = true) {
  DynamicHeader h;
  h.final = final;
  h.literal_codes = static_cast<unsigned>(literal_lengths.size());
  h.distance_codes = static_cast<unsigned>(distance_lengths.size());
  for (unsigned char len : literal_lengths) h.symbols.emplace_back(len, 0);
  for (unsigned char len : distance_lengths) h.symbols.emplace_back(len, 0);
  return h;
}

/// A dynamic block's codes in use: writes literals, matches and the end.
class BlockCodes {
 public:
  BlockCodes(std::vector<unsigned char> literal_lengths,
             std::vector<unsigned char> distance_lengths)
      : lit_len_(std::move(literal_lengths)),
        dist_len_(std::move(distance_lengths)),
        lit_code_(CanonicalCodes(lit_len_)),
        dist_code_(CanonicalCodes(dist_len_)) {}

  void header(BitWriter& out, bool final) const {
    WriteHeader(out, HeaderFor(lit_len_, dist_len_, final));
  }
  void symbol(BitWriter& out, unsigned s) const {
    if (s >= lit_len_.size() || lit_len_[s] == 0) std::abort();
    out.put_code(lit_code_[s], lit_len_[s]);
  }
  void distance_symbol(BitWriter& out, unsigned s) const {
    if (s >= dist_len_.size() || dist_len_[s] == 0) std::abort();
    out.put_code(dist_code_[s], dist_len_[s]);
  }
  /// A match of `length` (3-258) at `distance` (1-32768), with the length
  /// and distance codes and extra bits of RFC 1951 3.2.5.
  void match(BitWriter& out, unsigned length, unsigned distance) const {
    static const unsigned len_base[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                          15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                          67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const unsigned len_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const unsigned dist_base[30] = {
        1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    int l = 28;
    while (len_base[l] > length) --l;
    symbol(out, 257 + l);
    out.put(length - len_base[l], len_extra[l]);
    int d = 29;
    while (dist_base[d] > distance) --d;
    distance_symbol(out, d);
    out.put(distance - dist_base[d], d < 4 ? 0 : (d - 2) / 2);
  }
  void end(BitWriter& out) const { symbol(out, 256); }

 private:
  std::vector<unsigned char> lit_len_, dist_len_;
  std::vector<unsigned> lit_code_, dist_code_;
};

/// A complete literal/length code over all 286 symbols: 226 of 8 bits and
/// 60 of 9 (226/256 + 60/512 = 1), so any literal, length or the end can be
/// written.
inline std::vector<unsigned char> AllLiteralLengths() {
  std::vector<unsigned char> lengths(286, 9);
  for (int s = 0; s < 226; ++s) lengths[s] = 8;
  return lengths;
}

/// A complete distance code over all 30 symbols: 2 of 4 bits and 28 of 5.
inline std::vector<unsigned char> AllDistanceLengths() {
  std::vector<unsigned char> lengths(30, 5);
  lengths[0] = lengths[1] = 4;
  return lengths;
}

/// A gzip member around raw deflate data, with the trailer of `text`
/// (pass a wrong text or length to damage it).
inline std::string GzipWrap(const std::string& deflate, const std::string& text) {
  std::string out = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + deflate;
  const uLong crc =
      crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((crc >> (8 * k)) & 0xff));
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((text.size() >> (8 * k)) & 0xff));
  return out;
}

}  // namespace quelltor::test
