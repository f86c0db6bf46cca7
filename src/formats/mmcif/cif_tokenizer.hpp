#pragma once
// Splits CIF 1.1 text into tokens as a stream, with memory bounded by what
// the caller chooses to keep of each token.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/mmcif/cif_loop_line.hpp"
#include "formats/mmcif/cif_words.hpp"
#include "input/byte_source.hpp"
#include "input/read_at.hpp"

namespace quelltor {

/// Why the tokenizer stopped with an error.
enum class CifSyntaxError {
  none,
  open_quote,       ///< a quoted value reaches the end of its line or of the input
  open_text_field,  ///< a ';' text field reaches the end of the input
};

/// One token. `text` holds at most the number of bytes the caller asked to
/// keep (quotes and text-field delimiters removed); `size` is the full length.
struct CifToken {
  CifTokenKind kind = CifTokenKind::end;
  bool quoted = false;    ///< quoted value or text field: never a null
  std::string_view text;  ///< valid until the next call of next()
  std::size_t size = 0;   ///< length of the whole value
  std::size_t line = 0;   ///< line on which the token begins, from 1

  /// True for the bare values '.' (inapplicable) and '?' (unknown).
  bool is_null() const { return !quoted && size == 1 && (text[0] == '.' || text[0] == '?'); }
};

/// CIF 1.1 token rules: tokens are separated by white space (blank, tab and
/// line ends); '#' after white space starts a comment to the end of the line;
/// a value in single or double quotes ends only at the same quote followed by
/// white space or the end of the line, so it may hold that quote; a ';' at the
/// start of a line opens a text field that the next line starting with ';'
/// closes. LF, CR LF and CR alone all end a line.
class CifTokenizer {
 public:
  static constexpr std::size_t kDefaultBlock = std::size_t{1} << 18;
  /// Bytes kept of every tag, enough for any name the readers look for.
  static constexpr std::size_t kTagKeep = 96;
  /// Bytes kept of every bare value at least, enough to tell reserved words.
  static constexpr std::size_t kMinKeep = 8;

  /// Reads from the current position of `source`; `first_line` is the number
  /// of the line that position lies on.
  explicit CifTokenizer(ByteSource& source, std::size_t first_line = 1,
                        std::size_t block = kDefaultBlock);

  /// Reads the input behind `read` from `offset` on, which lies on line
  /// `first_line`; a read that fails ends the input as a failed read.
  CifTokenizer(const ReadAt& read, std::uint64_t offset, std::size_t first_line = 1,
               std::size_t block = kDefaultBlock);

  /// The offset of the first byte not yet consumed: for the first form
  /// counted from the source's position at the start.
  std::uint64_t offset() const { return read_offset_ - (end_ - pos_); }

  /// The bytes read from the input and not yet consumed.
  std::string_view unconsumed() const {
    return std::string_view(block_.data() + pos_, end_ - pos_);
  }

  /// Forgets the bytes not yet consumed, and reads on from the input: for
  /// the first form, once they have been handed back to the source.
  void drop_block();

  /// Goes on at `offset`, the start of line `line`, as if the bytes before
  /// it had been read up to a line end: for the second form from there, for
  /// the first from the source as it stands.
  void restart(std::uint64_t offset, std::size_t line);

  /// Reads the next token into `token`, keeping at most `keep` bytes of a
  /// value's text (at least kMinKeep). After an error or the end every further
  /// call gives the same kind again.
  void next(CifToken& token, std::size_t keep);

  /// The common case of a loop, taken whole: where the next token begins a
  /// line that lies in the current block and that `splitter` takes as a row,
  /// consumes its values and gives true, the values kept in `slots` (valid
  /// until the next call) and their line in `*line`. Otherwise consumes only
  /// the white space and comments that next() would skip anyway, and gives
  /// false: next() then reads the same tokens one by one.
  bool next_row(const LoopLineSplitter& splitter, LoopValue* slots, std::size_t* line);

  /// Consumes the values that come next, as next() would give them, as far
  /// as they are bare or quoted values within the current block, together
  /// with the white space and comments around them; stops before any other
  /// token (a tag, a reserved word, a text field), before a value that
  /// crosses the block, and before a quote that stays open, all for next()
  /// to read.
  void skip_values();

  CifSyntaxError syntax_error() const { return error_; }
  /// The line on which the next byte lies.
  std::size_t line() const { return line_; }
  /// True when the input ended because a read failed. Only once the tokens
  /// have reached that end: the source fails as soon as a block read ahead
  /// meets the damage, while tokens from before it are still to come.
  bool read_failed() const { return exhausted_ && (source_ ? source_->failed() : read_error_); }

 private:
  bool refill();
  bool skip_white_space_and_comments();
  void scan_bare(CifToken& token, std::size_t keep);
  void scan_quoted(CifToken& token, std::size_t keep);
  void scan_text_field(CifToken& token, std::size_t keep);
  void keep_bytes(const char* from, std::size_t count, std::size_t keep);
  void take(CifToken& token, const char* from, std::size_t count, bool spilled, std::size_t keep);
  void fail(CifToken& token, CifSyntaxError error, std::size_t line);
  void note_line_end(char c);

  ByteSource* source_ = nullptr;   // the first form
  const ReadAt* read_ = nullptr;   // the second form
  std::uint64_t read_offset_ = 0;  // of the byte after the block
  bool read_error_ = false;
  std::vector<char> block_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool exhausted_ = false;
  bool at_line_start_ = true;  // no byte yet on this line but line ends
  bool after_cr_ = false;      // the byte before was a CR (CR LF is one end)
  std::size_t line_;
  std::size_t size_ = 0;  // length of the token being scanned
  std::string carry_;     // kept bytes of a token that crosses blocks
  CifSyntaxError error_ = CifSyntaxError::none;
  std::size_t error_line_ = 0;
  LoopLineShape row_shape_;  // of the last row next_row took
};

}  // namespace quelltor
