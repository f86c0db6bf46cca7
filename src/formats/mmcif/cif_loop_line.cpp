#include "formats/mmcif/cif_loop_line.hpp"

#include <cstdint>
#include <cstring>
#include <utility>

#include "formats/mmcif/cif_words.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quelltor {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Lines up to this long are split with bit masks, 16 bytes at a time;
// longer ones byte by byte.
constexpr std::size_t kMaskedLine = 255;
constexpr std::size_t kWords = LoopLineShape::kWords;
static_assert(kMaskedLine / 64 + 1 == kWords, "a line split by masks fills the words at most");

#if defined(__SSE2__)
// A line's bytes as bit masks, one bit a byte, in 64-bit words; every bit
// past the line (up to the end of the last word) counts as white.
struct LineMasks {
  std::uint64_t white[kWords];  // blanks and tabs
  std::size_t words;
  bool special;  // a byte that makes the line more than plain bare values
};

// For `length` <= kMaskedLine bytes at `begin`, of which those up to `limit`
// may be read. Special are the quotes, '#', ';', '_' and CR, and with them
// '$', '%' and '&', which share the quotes' range: a line with any of them
// goes the exact way byte by byte.
void MaskLine(const char* begin, std::size_t length, const char* limit, LineMasks& m) {
  const std::size_t parts = length / 16 + 1;  // the last one holds the line's end
  m.words = length / 64 + 1;
  std::uint16_t white[kWords * 4];
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i quotes_low = _mm_set1_epi8('"');  // '"' to '\'': " # $ % & '
  const __m128i quotes_span = _mm_set1_epi8('\'' - '"');
  const __m128i semicolon = _mm_set1_epi8(';');
  const __m128i underscore = _mm_set1_epi8('_');
  const __m128i cr = _mm_set1_epi8('\r');
  __m128i special = _mm_setzero_si128();
  int last_special = 0;
  for (std::size_t k = 0; k < parts; ++k) {
    const char* p = begin + 16 * k;
    __m128i v;
    if (limit - p >= 16) {
      v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    } else {
      char copy[16];
      std::memset(copy, ' ', sizeof copy);
      if (limit > p) std::memcpy(copy, p, static_cast<std::size_t>(limit - p));
      v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(copy));
    }
    int w = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, tab)));
    const __m128i offset = _mm_sub_epi8(v, quotes_low);
    const __m128i s =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(offset, quotes_span), offset),
                                  _mm_cmpeq_epi8(v, semicolon)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, underscore), _mm_cmpeq_epi8(v, cr)));
    if (k + 1 < parts) {
      special = _mm_or_si128(special, s);
    } else {
      const int inside = (1 << (length - 16 * k)) - 1;
      w |= ~inside;
      last_special = _mm_movemask_epi8(s) & inside;
    }
    white[k] = static_cast<std::uint16_t>(w);
  }
  for (std::size_t k = parts; k < 4 * m.words; ++k) white[k] = 0xFFFF;  // at most 3
  for (std::size_t w = 0; w < m.words; ++w) {
    m.white[w] = std::uint64_t{white[4 * w]} | std::uint64_t{white[4 * w + 1]} << 16 |
                 std::uint64_t{white[4 * w + 2]} << 32 | std::uint64_t{white[4 * w + 3]} << 48;
  }
  for (std::size_t w = m.words; w < kWords; ++w) m.white[w] = ~std::uint64_t{0};
  m.special = _mm_movemask_epi8(special) != 0 || last_special != 0;
}

// The set bits of a word, without the library call that a build for any
// x86-64 makes of __builtin_popcountll.
inline std::size_t Popcount(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<std::size_t>((x * 0x0101010101010101ull) >> 56);
}

// Where the values start: a byte that is not white after one that is, or
// at the line's start.
void ValueStarts(const LineMasks& m, std::uint64_t* starts) {
  std::uint64_t carry = 1;  // before the line's start counts as white
  for (std::size_t w = 0; w < m.words; ++w) {
    starts[w] = ~m.white[w] & ((m.white[w] << 1) | carry);
    carry = m.white[w] >> 63;
  }
}

// The value that starts at `from`: up to the first white byte after it,
// which the white bits past the line guarantee (the bound only says so to
// the compiler).
inline LoopValue ValueAt(const char* begin, const LineMasks& m, std::size_t from) {
  std::size_t word = from / 64;
  std::uint64_t white = m.white[word] >> (from % 64);  // bit 0: the value's first byte
  std::size_t to = from;
  while (white == 0 && word + 1 < kWords) {
    to = 64 * ++word;
    white = m.white[word];
  }
  to += white != 0 ? static_cast<std::size_t>(__builtin_ctzll(white)) : 0;
  return {std::string_view(begin + from, to - from), false};
}

// The values of the first `columns` columns whose slot is set; where they
// start goes to `from`, one a value kept.
void TakeValues(const char* begin, const LineMasks& m, const std::uint64_t* starts,
                const int* slot_of, std::size_t columns, LoopValue* slots, unsigned char* from) {
  std::size_t w = 0;
  std::uint64_t bits = starts[0];
  for (std::size_t column = 0; column < columns; ++column) {
    while (bits == 0) bits = starts[++w];
    const std::size_t bit = static_cast<std::size_t>(__builtin_ctzll(bits));
    bits &= bits - 1;
    const int slot = slot_of[column];
    if (slot < 0) continue;
    const std::size_t at = 64 * w + bit;
    *from++ = static_cast<unsigned char>(at);
    slots[slot] = ValueAt(begin, m, at);
  }
}
#endif

}  // namespace

LoopLineSplitter::LoopLineSplitter(std::vector<int> slot_of) : slot_of_(std::move(slot_of)) {
  for (std::size_t c = 0; c < slot_of_.size(); ++c) {
    if (slot_of_[c] < 0) continue;
    columns_kept_ = c + 1;
    kept_slots_.push_back(slot_of_[c]);
  }
}

LoopLine LoopLineSplitter::split(const char* begin, const char* end, const char* limit,
                                 LoopValue* slots, bool* plain, LoopLineShape* shape) const {
  if (end > begin && end[-1] == '\r') --end;  // the line end is CR LF
  const auto length = static_cast<std::size_t>(end - begin);
  if (plain) *plain = false;
#if defined(__SSE2__)
  if (length <= kMaskedLine) return split_masked(begin, length, limit, slots, plain, shape);
#else
  static_cast<void>(limit);
#endif
  return split_any(begin, end, slots);
}

// Plain bare values only, found by masks; lines with any special byte go
// to split_any.
LoopLine LoopLineSplitter::split_masked(const char* begin, std::size_t length, const char* limit,
                                        LoopValue* slots, bool* plain, LoopLineShape* shape) const {
#if defined(__SSE2__)
  LineMasks m;
  MaskLine(begin, length, limit, m);
  if (m.special) return split_any(begin, begin + length, slots);
  std::uint64_t starts[kWords];
  ValueStarts(m, starts);
  if (shape && shape->words_ == m.words) {
    bool same = true;
    for (std::size_t w = 0; w < m.words; ++w) same = same && shape->starts_[w] == starts[w];
    if (same) {
      // The starts of the row before: as many values, and the same columns.
      const unsigned char* from = shape->from_.data();
      for (std::size_t k = 0; k < kept_slots_.size(); ++k)
        slots[kept_slots_[k]] = ValueAt(begin, m, from[k]);
      if (plain) *plain = true;
      return LoopLine::row;
    }
  }
  std::size_t values = 0;
  for (std::size_t w = 0; w < m.words; ++w) values += Popcount(starts[w]);
  if (values == 0) return LoopLine::empty;
  if (values != slot_of_.size()) return LoopLine::other;
  if (plain) *plain = true;
  unsigned char from[kMaskedLine];  // a line of kMaskedLine bytes holds fewer values
  TakeValues(begin, m, starts, slot_of_.data(), columns_kept_, slots, from);
  if (shape) {
    shape->words_ = m.words;
    std::memcpy(shape->starts_, starts, m.words * sizeof starts[0]);
    shape->from_.assign(from, from + kept_slots_.size());
  }
  return LoopLine::row;
#else
  static_cast<void>(limit);
  static_cast<void>(plain);
  static_cast<void>(shape);
  return split_any(begin, begin + length, slots);
#endif
}

// Byte by byte, every form a line of values may take.
LoopLine LoopLineSplitter::split_any(const char* begin, const char* end, LoopValue* slots) const {
  const std::size_t columns = slot_of_.size();
  std::size_t column = 0;
  const char* p = begin;
  for (;;) {
    while (p < end && IsBlank(*p)) ++p;
    if (p == end) break;
    const char first = *p;
    if (first == '#') {
      // A comment to the line's end: a line of its own, unless a lone CR
      // ends it early.
      if (column != 0 || std::memchr(p, '\r', static_cast<std::size_t>(end - p)))
        return LoopLine::other;
      return LoopLine::empty;
    }
    if (first == ';' || first == '_' || first == '\r') return LoopLine::other;
    LoopValue value;
    if (first == '\'' || first == '"') {
      // Closed by the same quote followed by white space or the line's end.
      const char* q = p + 1;
      for (;; ++q) {
        if (q == end || *q == '\r') return LoopLine::other;
        if (*q == first && (q + 1 == end || IsBlank(q[1]))) break;
      }
      value = {std::string_view(p + 1, static_cast<std::size_t>(q - (p + 1))), true};
      p = q + 1;
    } else {
      const char* from = p;
      while (p < end && !IsBlank(*p)) {
        if (*p == '\r') return LoopLine::other;
        ++p;
      }
      const std::string_view text(from, static_cast<std::size_t>(p - from));
      if (ClassifyBare(text, text.size()) != CifTokenKind::value) return LoopLine::other;
      value = {text, false};
    }
    if (column == columns) return LoopLine::other;  // more values than a row
    const int slot = slot_of_[column++];
    if (slot >= 0) slots[slot] = value;
  }
  if (column == 0) return LoopLine::empty;
  return column == columns ? LoopLine::row : LoopLine::other;
}

}  // namespace quelltor
