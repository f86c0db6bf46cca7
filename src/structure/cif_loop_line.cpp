#include "structure/cif_loop_line.hpp"

#include <cstdint>
#include <cstring>
#include <utility>

#include "structure/cif_tokenizer.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quelltor {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Lines up to this long are split with bit masks over 64 bytes at a time;
// longer ones byte by byte.
constexpr std::size_t kMaskedLine = 255;
constexpr std::size_t kWords = kMaskedLine / 64 + 1;

#if defined(__SSE2__)
// For 64 bytes at `p`: which are blanks or tabs, and which are bytes that
// make a line more than plain bare values (quotes, '#', ';', '_', CR).
struct ByteMasks {
  std::uint64_t white = 0;
  std::uint64_t special = 0;
};

ByteMasks MasksOf(const char* p) {
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i apostrophe = _mm_set1_epi8('\'');
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i hash = _mm_set1_epi8('#');
  const __m128i semicolon = _mm_set1_epi8(';');
  const __m128i underscore = _mm_set1_epi8('_');
  const __m128i cr = _mm_set1_epi8('\r');
  ByteMasks m;
  for (int part = 0; part < 4; ++part) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
    const __m128i white = _mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, tab));
    const __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, apostrophe), _mm_cmpeq_epi8(v, quote)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, hash), _mm_cmpeq_epi8(v, semicolon))),
        _mm_or_si128(_mm_cmpeq_epi8(v, underscore), _mm_cmpeq_epi8(v, cr)));
    m.white |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(white)))
               << (16 * part);
    m.special |= static_cast<std::uint64_t>(
                     static_cast<std::uint16_t>(_mm_movemask_epi8(special)))
                 << (16 * part);
  }
  return m;
}
#endif

// The positions of the set bits of a few words, in order.
class BitCursor {
 public:
  explicit BitCursor(const std::uint64_t* words) : words_(words), bits_(words[0]) {}
  std::size_t next() {
    while (bits_ == 0) bits_ = words_[++word_];
    const auto position = word_ * 64 + static_cast<std::size_t>(__builtin_ctzll(bits_));
    bits_ &= bits_ - 1;
    return position;
  }

 private:
  const std::uint64_t* words_;
  std::size_t word_ = 0;
  std::uint64_t bits_;
};

}  // namespace

LoopLineSplitter::LoopLineSplitter(std::vector<int> slot_of) : slot_of_(std::move(slot_of)) {}

LoopLine LoopLineSplitter::split(const char* begin, const char* end, const char* limit,
                                 LoopValue* slots, std::size_t* used) const {
  if (end > begin && end[-1] == '\r') --end;  // the line end is CR LF
  const auto length = static_cast<std::size_t>(end - begin);
#if defined(__SSE2__)
  if (length <= kMaskedLine) return split_plain(begin, length, limit, slots, used);
#else
  static_cast<void>(limit);
#endif
  return split_any(begin, end, slots, used);
}

// Plain bare values only, found by masks: a value starts at a byte that is
// not white after one that is (or the line's start), and ends at the first
// white byte after it. Everything past the line counts as white, so the
// last value ends within the words. Lines with any special byte go to
// split_any.
LoopLine LoopLineSplitter::split_plain(const char* begin, std::size_t length, const char* limit,
                                       LoopValue* slots, std::size_t* used) const {
#if defined(__SSE2__)
  std::uint64_t starts[kWords];
  std::uint64_t ends[kWords];
  const std::size_t words = length / 64 + 1;
  std::uint64_t carry = 1;  // before the line's start counts as white
  std::uint64_t special = 0;
  std::size_t values = 0;
  for (std::size_t w = 0; w < words; ++w) {
    const char* p = begin + 64 * w;
    ByteMasks m;
    if (limit - p >= 64) {
      m = MasksOf(p);
    } else {
      char copy[64];
      std::memset(copy, ' ', sizeof copy);
      if (limit > p) std::memcpy(copy, p, static_cast<std::size_t>(limit - p));
      m = MasksOf(copy);
    }
    const std::size_t in_line = length - 64 * w;  // may be 0
    if (in_line < 64) {
      const std::uint64_t inside = (std::uint64_t{1} << in_line) - 1;
      m.white |= ~inside;
      m.special &= inside;
    }
    special |= m.special;
    const std::uint64_t after_white = (m.white << 1) | carry;
    starts[w] = ~m.white & after_white;
    ends[w] = m.white & ~after_white;
    carry = m.white >> 63;
    values += static_cast<std::size_t>(__builtin_popcountll(starts[w]));
  }
  if (special != 0) return split_any(begin, begin + length, slots, used);
  if (values == 0) return LoopLine::empty;
  if (values != slot_of_.size()) return LoopLine::other;
  BitCursor start(starts);
  BitCursor stop(ends);
  std::size_t last_end = 0;
  for (const int slot : slot_of_) {
    const std::size_t from = start.next();
    last_end = stop.next();
    if (slot >= 0) slots[slot] = {std::string_view(begin + from, last_end - from), false};
  }
  if (used) *used = last_end;
  return LoopLine::row;
#else
  static_cast<void>(limit);
  return split_any(begin, begin + length, slots, used);
#endif
}

// Byte by byte, every form a line of values may take.
LoopLine LoopLineSplitter::split_any(const char* begin, const char* end, LoopValue* slots,
                                     std::size_t* used) const {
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
    if (used) *used = static_cast<std::size_t>(p - begin);
  }
  if (column == 0) return LoopLine::empty;
  return column == columns ? LoopLine::row : LoopLine::other;
}

}  // namespace quelltor
