#pragma once
// One line of a CIF loop's values taken whole: the common case of an
// _atom_site loop, a row on a line of its own.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quelltor {

/// A value as the tokenizer gives it: its text without quotes.
struct LoopValue {
  std::string_view text;
  bool quoted = false;  ///< quoted values are never nulls

  /// The bare values '.' (inapplicable) and '?' (unknown).
  bool is_null() const { return !quoted && text.size() == 1 && (text[0] == '.' || text[0] == '?'); }
};

/// What a line is to a reader that takes lines whole.
enum class LoopLine {
  row,    ///< exactly one row's values, each bare or quoted, and nothing else
  empty,  ///< blanks and tabs only, or those and a comment
  other,  ///< anything else: for the tokenizer to read
};

/// What splitting a row leaves for the next: rows written in fixed columns
/// start their values at the same bytes, and then the values kept start
/// where they did.
class LoopLineShape {
 public:
  /// Words of start bits: one for each 64 bytes of the longest line split
  /// by masks.
  static constexpr std::size_t kWords = 4;

 private:
  friend class LoopLineSplitter;
  std::uint64_t starts_[kWords] = {};  // the start bits of the last row split by masks
  std::size_t words_ = 0;              // 0: none yet
  std::vector<unsigned char> from_;    // where the values kept started
};

/// Splits lines of a loop with a fixed number of values per row, keeping the
/// values of the columns asked for. A line is a row only where the tokenizer
/// would read exactly that many values from it and nothing else, with the
/// same texts: values are separated by blanks and tabs; a bare value must not
/// begin with '#', ';' or '_' nor be a reserved word; a quoted value ends at
/// its quote followed by a blank, a tab or the line's end. Anything the
/// tokenizer could read otherwise (a lone CR, a text field, a comment after
/// values, a quote that stays open) makes the line `other`.
class LoopLineSplitter {
 public:
  /// `slot_of[c]`: where the value of column c goes, or -1 for none. One
  /// entry per column, at least one column.
  explicit LoopLineSplitter(std::vector<int> slot_of);

  std::size_t columns() const { return slot_of_.size(); }

  /// Splits [begin, end), a line without its line feed (a CR before it is
  /// part of the line end). Bytes from `end` up to `limit` may be read, none
  /// beyond. On `row`, the values kept are in `slots`, and `*plain` (when
  /// given) says whether the line was split as one of bare values only.
  /// `shape`, when given, is what the previous call with it left, and
  /// leaves what this one found; the result is the same with or without.
  LoopLine split(const char* begin, const char* end, const char* limit, LoopValue* slots,
                 bool* plain = nullptr, LoopLineShape* shape = nullptr) const;

 private:
  LoopLine split_masked(const char* begin, std::size_t length, const char* limit, LoopValue* slots,
                        bool* plain, LoopLineShape* shape) const;
  LoopLine split_any(const char* begin, const char* end, LoopValue* slots) const;

  std::vector<int> slot_of_;
  std::size_t columns_kept_ = 0;  // the columns up to the last with a slot
  std::vector<int> kept_slots_;   // the slots of the columns kept, in column order
};

}  // namespace quelltor
