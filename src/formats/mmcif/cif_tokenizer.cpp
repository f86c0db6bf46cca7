#include "formats/mmcif/cif_tokenizer.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quelltor {
namespace {

// White space of CIF: blank, tab and the line ends.
struct WhiteTable {
  bool white[256] = {};
  constexpr WhiteTable() {
    white[static_cast<unsigned char>(' ')] = true;
    white[static_cast<unsigned char>('\t')] = true;
    white[static_cast<unsigned char>('\n')] = true;
    white[static_cast<unsigned char>('\r')] = true;
  }
};
constexpr WhiteTable kWhite;

bool IsWhite(char c) { return kWhite.white[static_cast<unsigned char>(c)]; }

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// Whether [p, end) holds a byte that can make its tokens more than bare
// values: a quote, '#', '_', ';' or CR. Without one, the bytes are blanks,
// tabs and bare values, none of them a reserved word (each has a '_').
bool HasNonBareByte(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i apostrophe = _mm_set1_epi8('\'');
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i hash = _mm_set1_epi8('#');
  const __m128i underscore = _mm_set1_epi8('_');
  const __m128i semicolon = _mm_set1_epi8(';');
  const __m128i cr = _mm_set1_epi8('\r');
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, apostrophe), _mm_cmpeq_epi8(v, quote)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, hash), _mm_cmpeq_epi8(v, underscore))),
        _mm_or_si128(_mm_cmpeq_epi8(v, semicolon), _mm_cmpeq_epi8(v, cr)));
    if (_mm_movemask_epi8(hit) != 0) return true;
  }
#endif
  for (; p < end; ++p) {
    const char c = *p;
    if (c == '\'' || c == '"' || c == '#' || c == '_' || c == ';' || c == '\r') return true;
  }
  return false;
}

}  // namespace

CifTokenizer::CifTokenizer(ByteSource& source, std::size_t first_line, std::size_t block)
    : source_(&source), block_(std::max<std::size_t>(block, 1)), line_(first_line) {}

CifTokenizer::CifTokenizer(const ReadAt& read, std::uint64_t offset, std::size_t first_line,
                           std::size_t block)
    : read_(&read),
      read_offset_(offset),
      block_(std::max<std::size_t>(block, 1)),
      line_(first_line) {}

void CifTokenizer::restart(std::uint64_t offset, std::size_t line) {
  read_offset_ = offset;
  pos_ = 0;
  end_ = 0;
  exhausted_ = false;
  read_error_ = false;
  at_line_start_ = true;
  after_cr_ = false;
  line_ = line;
  error_ = CifSyntaxError::none;
}

void CifTokenizer::drop_block() {
  read_offset_ -= end_ - pos_;
  pos_ = 0;
  end_ = 0;
}

bool CifTokenizer::refill() {
  pos_ = 0;
  end_ = 0;
  if (exhausted_) return false;
  if (source_) {
    end_ = source_->read(block_.data(), block_.size());
  } else {
    const std::ptrdiff_t got = (*read_)(block_.data(), block_.size(), read_offset_);
    if (got < 0) read_error_ = true;
    end_ = got > 0 ? static_cast<std::size_t>(got) : 0;
  }
  read_offset_ += end_;
  if (end_ == 0) exhausted_ = true;
  return end_ != 0;
}

void CifTokenizer::keep_bytes(const char* from, std::size_t count, std::size_t keep) {
  size_ += count;
  if (carry_.size() < keep) carry_.append(from, std::min(count, keep - carry_.size()));
}

void CifTokenizer::fail(CifToken& token, CifSyntaxError error, std::size_t line) {
  error_ = error;
  error_line_ = line;
  token.kind = CifTokenKind::error;
  token.quoted = false;
  token.text = {};
  token.size = 0;
  token.line = line;
}

bool CifTokenizer::skip_white_space_and_comments() {
  bool in_comment = false;
  for (;;) {
    if (pos_ == end_ && !refill()) return false;
    const char* data = block_.data();
    for (; pos_ < end_; ++pos_) {
      const char c = data[pos_];
      if (IsLineEnd(c)) {
        note_line_end(c);
        in_comment = false;
        continue;
      }
      after_cr_ = false;
      if (in_comment) continue;
      if (c == ' ' || c == '\t') {
        at_line_start_ = false;
      } else if (c == '#') {
        at_line_start_ = false;
        in_comment = true;
      } else {
        return true;
      }
    }
  }
}

void CifTokenizer::next(CifToken& token, std::size_t keep) {
  if (error_ != CifSyntaxError::none) {
    fail(token, error_, error_line_);
    return;
  }
  if (!skip_white_space_and_comments()) {
    token.kind = CifTokenKind::end;
    token.quoted = false;
    token.text = {};
    token.size = 0;
    token.line = line_;
    return;
  }
  token.line = line_;
  const char first = block_[pos_];
  if (first == ';' && at_line_start_) {
    scan_text_field(token, keep);
  } else if (first == '\'' || first == '"') {
    scan_quoted(token, keep);
  } else {
    scan_bare(token, first == '_' ? kTagKeep : std::max(keep, kMinKeep));
  }
}

void CifTokenizer::take(CifToken& token, const char* from, std::size_t count, bool spilled,
                        std::size_t keep) {
  if (spilled) {
    keep_bytes(from, count, keep);
    token.text = carry_;
    token.size = size_;
  } else {
    token.text = std::string_view(from, std::min(count, keep));
    token.size = count;
  }
}

void CifTokenizer::scan_bare(CifToken& token, std::size_t keep) {
  carry_.clear();
  size_ = 0;
  std::size_t start = pos_;
  bool spilled = false;
  for (;;) {
    const char* data = block_.data();
    std::size_t p = pos_;
    while (p < end_ && !IsWhite(data[p])) ++p;
    if (p < end_) {
      take(token, data + start, p - start, spilled, keep);
      pos_ = p;
      break;
    }
    // The block ends inside the value, which may go on in the next block.
    keep_bytes(data + start, end_ - start, keep);
    spilled = true;
    if (!refill()) {  // the end of the input ends the value
      token.text = carry_;
      token.size = size_;
      break;
    }
    start = 0;
  }
  at_line_start_ = false;
  after_cr_ = false;
  token.quoted = false;
  token.kind = (!token.text.empty() && token.text[0] == '_') ? CifTokenKind::tag
                                                             : ClassifyBare(token.text, token.size);
}

void CifTokenizer::scan_quoted(CifToken& token, std::size_t keep) {
  const std::size_t line = line_;
  const char quote = block_[pos_];
  ++pos_;
  carry_.clear();
  size_ = 0;
  std::size_t start = pos_;
  bool spilled = false;
  bool quote_ended_block = false;  // the last block ended with this quote
  // Closes a value whose closing quote is the last byte kept in carry_.
  auto close_in_carry = [&] {
    --size_;
    if (carry_.size() > size_) carry_.resize(size_);
    token.text = carry_;
    token.size = size_;
  };
  for (;;) {
    const char* data = block_.data();
    if (quote_ended_block && IsWhite(data[0])) {
      close_in_carry();
      break;
    }
    quote_ended_block = false;
    bool closed = false;
    for (std::size_t p = pos_; p < end_; ++p) {
      const char c = data[p];
      if (IsLineEnd(c)) return fail(token, CifSyntaxError::open_quote, line);
      if (c != quote) continue;
      if (p + 1 == end_) {
        quote_ended_block = true;  // the next byte decides
      } else if (IsWhite(data[p + 1])) {
        take(token, data + start, p - start, spilled, keep);
        pos_ = p + 1;
        closed = true;
        break;
      }
    }
    if (closed) break;
    keep_bytes(data + start, end_ - start, keep);
    spilled = true;
    if (!refill()) {
      // The end of the input closes a value only right after its quote.
      if (!quote_ended_block) return fail(token, CifSyntaxError::open_quote, line);
      close_in_carry();
      break;
    }
    start = 0;
  }
  at_line_start_ = false;
  after_cr_ = false;
  token.quoted = true;
  token.kind = CifTokenKind::value;
}

void CifTokenizer::scan_text_field(CifToken& token, std::size_t keep) {
  const std::size_t line = line_;
  ++pos_;  // the opening ';'
  at_line_start_ = false;
  after_cr_ = false;
  carry_.clear();
  size_ = 0;
  std::size_t start = pos_;
  std::size_t line_end_size = 0;  // bytes of the line end before the current byte
  for (;;) {
    const char* data = block_.data();
    for (std::size_t p = pos_; p < end_; ++p) {
      const char c = data[p];
      if (c == ';' && at_line_start_) {
        // The line end before the closing ';' belongs to no line of the value.
        keep_bytes(data + start, p - start, keep);
        size_ -= line_end_size;
        if (carry_.size() > size_) carry_.resize(size_);
        token.text = carry_;
        token.size = size_;
        pos_ = p + 1;
        at_line_start_ = false;
        after_cr_ = false;
        token.quoted = true;
        token.kind = CifTokenKind::value;
        return;
      }
      if (IsLineEnd(c)) {
        line_end_size = (c == '\n' && after_cr_) ? 2 : 1;
        note_line_end(c);
      } else {
        at_line_start_ = false;
        after_cr_ = false;
      }
    }
    keep_bytes(data + start, end_ - start, keep);
    if (!refill()) return fail(token, CifSyntaxError::open_text_field, line);
    start = 0;
  }
}

void CifTokenizer::skip_values() {
  if (error_ != CifSyntaxError::none) return;
  for (;;) {
    // A new block the general way; within it, white space, comments and
    // values here, the state kept in locals.
    if (pos_ == end_ && !skip_white_space_and_comments()) return;
    const char* data = block_.data();
    const std::size_t end = end_;
    std::size_t p = pos_;
    std::size_t line = line_;
    bool line_start = at_line_start_;
    bool after_cr = after_cr_;
    bool stop = false;
    while (p < end) {
      const char c = data[p];
      if (c == ' ' || c == '\t') {
        ++p;
        line_start = false;
        after_cr = false;
        continue;
      }
      if (c == '\n' || c == '\r') {
        if (c == '\r' || !after_cr) ++line;
        after_cr = c == '\r';
        line_start = true;
        ++p;
        // A line of bare values and blanks alone, the common case, at once.
        const auto* lf = static_cast<const char*>(std::memchr(data + p, '\n', end - p));
        if (lf && lf > data + p && !HasNonBareByte(data + p, lf)) {
          p = static_cast<std::size_t>(lf - data);
          line_start = false;
          after_cr = false;
        }
        continue;
      }
      after_cr = false;
      std::size_t q = p + 1;
      if (c == '#') {
        // To the line's end; one that goes on in the next block, next() reads.
        while (q < end && !IsLineEnd(data[q])) ++q;
        if (q == end) {
          stop = true;
          break;
        }
      } else if (c == '_' || (c == ';' && line_start)) {
        stop = true;
        break;
      } else if (c == '\'' || c == '"') {
        // Closed by the same quote followed by white space, on this line.
        for (;; ++q) {
          if (q + 1 >= end || IsLineEnd(data[q])) break;
          if (data[q] == c && IsWhite(data[q + 1])) break;
        }
        if (q + 1 >= end || IsLineEnd(data[q])) {
          stop = true;
          break;
        }
        ++q;
      } else {
        while (q < end && !IsWhite(data[q])) ++q;
        const std::string_view text(data + p, q - p);
        if (q == end || ClassifyBare(text, text.size()) != CifTokenKind::value) {
          stop = true;
          break;
        }
      }
      p = q;
      line_start = false;
    }
    pos_ = p;
    line_ = line;
    at_line_start_ = line_start;
    after_cr_ = after_cr;
    if (stop) return;
  }
}

bool CifTokenizer::next_row(const LoopLineSplitter& splitter, LoopValue* slots, std::size_t* line) {
  if (error_ != CifSyntaxError::none) return false;
  char* data = block_.data();
  // After the row before, which ended at its line feed, the common case.
  if (pos_ + 1 < end_ && data[pos_] == '\n' && !IsWhite(data[pos_ + 1]) && data[pos_ + 1] != '#') {
    note_line_end('\n');
    ++pos_;
  } else if (!skip_white_space_and_comments()) {
    return false;
  }
  data = block_.data();
  const char* p = data + pos_;
  const auto* found = static_cast<const char*>(std::memchr(p, '\n', end_ - pos_));
  if (!found) return false;  // the line goes on in the next block
  if (splitter.split(p, found, data + block_.size(), slots, nullptr, &row_shape_) != LoopLine::row)
    return false;
  // Up to the line feed: what follows the last value is white space.
  pos_ = static_cast<std::size_t>(found - data);
  at_line_start_ = false;
  after_cr_ = false;
  *line = line_;
  return true;
}

}  // namespace quelltor
