/*
 * Runs the CIF tokenizer over small temporary files and compares the complete token list, with
 * kind, text, quoting, line and size, against a hand-written list or against a second run. The
 * reference run for block sizes is one with the default block, and for whole rows it is one that
 * takes tokens singly. The helpers drive a tokenizer until its end or error token and copy what it
 * yields, so the tests work on plain lists. Rules are pinned down first by explicit cases; the
 * later tests then check that block size, kept text and row-wise reading leave those results
 * alone.
 */
#include "formats/mmcif/cif_tokenizer.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.hpp"

namespace quelltor {
namespace {

using Kind = CifTokenKind;

// An owned copy of one token. `quoted` is also set for text fields, and `size` is the full length
// of the value even where `text` was cut short, so the two can differ.
struct Tok {
  Kind kind;
  std::string text;
  bool quoted = false;
  std::size_t line = 0;
  std::size_t size = 0;

  // Line and size take part in equality, so a token with the right text but a wrong line count
  // still fails a test.
  bool operator==(const Tok& o) const {
    return kind == o.kind && text == o.text && quoted == o.quoted && line == o.line &&
           size == o.size;
  }
};

// googletest finds this by argument-dependent lookup when it prints a failed comparison, so it has
// to stay in the namespace of Tok.
std::ostream& operator<<(std::ostream& out, const Tok& t) {
  return out << "{" << static_cast<int>(t.kind) << " '" << t.text << "' q" << t.quoted << " l"
             << t.line << " s" << t.size << "}";
}

// Every token of `bytes` up to and including the end or the first error.
std::vector<Tok> tokens_of(const std::string& bytes,
                           std::size_t block = CifTokenizer::kDefaultBlock,
                           std::size_t keep = std::string::npos, CifSyntaxError* error = nullptr) {
  // The order of declaration matters: locals are destroyed in reverse, so the tokenizer goes
  // before the source it reads from, and the source before its file.
  test::TempFile file(bytes);
  ByteSource source;
  EXPECT_TRUE(source.open(file.path()));
  CifTokenizer tokenizer(source, 1, block);
  std::vector<Tok> out;
  // Only an end or error token leaves the loop, so the list is never empty and its last element
  // tells how the input finished. Callers rely on this when they use back().
  for (;;) {
    CifToken t;
    tokenizer.next(t, keep);
    // The text is copied because the list outlives the tokenizer and the source, which are gone
    // when this function returns.
    out.push_back({t.kind, std::string(t.text), t.quoted, t.line, t.size});
    if (t.kind == Kind::end || t.kind == Kind::error) break;
  }
  if (error) *error = tokenizer.syntax_error();
  return out;
}

// The size is taken from the text, so this builder and the two below fit only tokens whose text
// was kept whole.
Tok value(const std::string& text, std::size_t line = 1) {
  return {Kind::value, text, false, line, text.size()};
}
// Serves for text fields as well; the line is then the one with the opening ';'.
Tok quoted(const std::string& text, std::size_t line = 1) {
  return {Kind::value, text, true, line, text.size()};
}
Tok word(Kind kind, const std::string& text, std::size_t line = 1) {
  return {kind, text, false, line, text.size()};
}
Tok end(std::size_t line) { return {Kind::end, "", false, line, 0}; }
// An error token carries no text and no size, only the line where the unclosed value began. The
// reason is read separately through syntax_error().
Tok error(std::size_t line) { return {Kind::error, "", false, line, 0}; }

TEST(cif_tokenizer, token_rules) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Tok> tokens;
  };
  const std::vector<Case> cases = {
      {"white space of every kind separates",
       "a  b\tc\n d",
       {value("a"), value("b"), value("c"), value("d", 2), end(2)}},
      {"a quote inside a bare value is part of it",
       "O5' C5''",
       {value("O5'"), value("C5''"), end(1)}},
      {"double quotes hold a single quote", "\"O5'\" x", {quoted("O5'"), value("x"), end(1)}},
      {"a quote not followed by white space does not close",
       "'a'b' c",
       {quoted("a'b"), value("c"), end(1)}},
      {"quoted values keep their blanks",
       "'C A' \"N  B\"",
       {quoted("C A"), quoted("N  B"), end(1)}},
      {"a quote closes at the end of the line", "'x'\ny", {quoted("x"), value("y", 2), end(2)}},
      {"a quote closes at the end of the input", "'x'", {quoted("x"), end(1)}},
      {"empty quoted value", "'' \"\"", {quoted(""), quoted(""), end(1)}},
      {"a quoted dot is no null", "'.' . ?", {quoted("."), value("."), value("?"), end(1)}},
      {"comments after white space", "# c\na # b 'c\n#\nd", {value("a", 2), value("d", 4), end(4)}},
      {"a hash inside a value is part of it", "a#b", {value("a#b"), end(1)}},
      {"text field",
       "x\n;line 1\n  line 2\n;\ny",
       {value("x"), quoted("line 1\n  line 2", 2), value("y", 5), end(5)}},
      {"text field with CRLF",
       "x\r\n;a\r\nb\r\n; y",
       {value("x"), quoted("a\r\nb", 2), value("y", 4), end(4)}},
      {"text field opened by ';' at once", ";\n;", {quoted("", 1), end(2)}},
      {"a semicolon inside a line is a bare value", "a ;b", {value("a"), value(";b"), end(1)}},
      {"tags and reserved words, any case",
       "data_1ABC _Atom_Site.Cartn_x LOOP_ loop_x save_f save_ global_ STOP_",
       {word(Kind::data, "data_1ABC"), word(Kind::tag, "_Atom_Site.Cartn_x"),
        word(Kind::loop, "LOOP_"), value("loop_x"), word(Kind::save, "save_f"),
        word(Kind::save, "save_"), word(Kind::global, "global_"), word(Kind::stop, "STOP_"),
        end(1)}},
      {"CR LF and CR alone each end one line",
       "a\r\nb\rc\n\rd",
       {value("a"), value("b", 2), value("c", 3), value("d", 5), end(5)}},
      {"empty input", "", {end(1)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tokens_of(c.bytes), c.tokens) << c.what;
  }
}

TEST(cif_tokenizer, unclosed_values_are_errors_on_their_first_line) {
  struct Case {
    std::string bytes;
    CifSyntaxError error;
    std::size_t line;
  };
  const std::vector<Case> cases = {
      {"a\n'open", CifSyntaxError::open_quote, 2},
      {"a\n'open\nb'", CifSyntaxError::open_quote, 2},  // a quote ends with its line
      {"\"x\"y\r\n", CifSyntaxError::open_quote, 1},    // CR ends the line too
      {"'it's", CifSyntaxError::open_quote, 1},         // the last quote is followed by s
      {"a\n\n;text\nmore\n", CifSyntaxError::open_text_field, 3},
      {"a\n;text;\n ;", CifSyntaxError::open_text_field, 2},  // only a ';' at a line start closes
  };
  for (const Case& c : cases) {
    CifSyntaxError err = CifSyntaxError::none;
    const std::vector<Tok> tokens =
        tokens_of(c.bytes, CifTokenizer::kDefaultBlock, std::string::npos, &err);
    EXPECT_EQ(err, c.error) << c.bytes;
    EXPECT_EQ(tokens.back(), error(c.line)) << c.bytes;
  }
}

// A text with every kind of token, each also at every offset to a block end
// when read in small blocks.
const std::string kMixed =
    "# leading comment\r\ndata_TEST\n_cell.length_a 12.5\n_struct.title\n;A text field\n"
    "with a ';' and a \"quote\"\n;\nloop_\n_atom_site.group_PDB\n_atom_site.auth_atom_id\n"
    "ATOM \"O5'\"\nATOM 'C A'\nHETATM 'x'y'\r\nATOM\tN\n  ATOM O5'  # comment 'x\n"
    ";\ntext value\n;\nATOM 'q'\n_next.item ? . '?' \"\" ;not_text\nsave_frame\nstop_\n";

TEST(cif_tokenizer, block_boundaries_change_nothing) {
  const std::vector<Tok> whole = tokens_of(kMixed);
  // Guards the comparison below: had the reference run stopped early at an error, the other runs
  // could stop there too and still agree.
  ASSERT_GT(whole.size(), 25u);
  EXPECT_EQ(whole.back().kind, Kind::end);
  // A block of one byte splits every pair that must be judged together, such as CR LF, a quote and
  // the blank after it, or a line end and the ';' behind it. The larger sizes move the boundary
  // through the text.
  for (std::size_t block = 1; block <= 24; ++block) {
    EXPECT_EQ(tokens_of(kMixed, block), whole) << "block " << block;
  }
  // Errors, too, are the same in any blocks.
  for (const std::string& bad :
       {std::string("a 'b\n"), std::string("a\n;b\nc"), std::string("x 'y'")}) {
    // The third string is valid: its closing quote is the last byte, so the tokenizer must learn
    // that the input has ended before it can close the value. The other two end in an error.
    const std::vector<Tok> one = tokens_of(bad);
    for (std::size_t block = 1; block <= 6; ++block) EXPECT_EQ(tokens_of(bad, block), one) << bad;
  }
}

TEST(cif_tokenizer, keeps_only_what_is_asked_but_counts_everything) {
  const std::vector<Tok> whole = tokens_of(kMixed);
  for (std::size_t block : {std::size_t{3}, std::size_t{7}, CifTokenizer::kDefaultBlock}) {
    const std::vector<Tok> short_kept = tokens_of(kMixed, block, 0);
    // Must be an assertion, since the loop indexes both lists with the same i.
    ASSERT_EQ(short_kept.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
      const Tok& full = whole[i];
      const Tok& kept = short_kept[i];
      EXPECT_EQ(kept.kind, full.kind) << i;
      // Size counts the bytes of the value, not those kept, so it has to match although almost no
      // text was asked for.
      EXPECT_EQ(kept.size, full.size) << i;
      EXPECT_EQ(kept.line, full.line) << i;
      // Tags are kept whole; values up to the minimum that tells reserved words.
      const std::size_t limit = full.kind == Kind::tag ? CifTokenizer::kTagKeep
                                : full.quoted          ? 0
                                                       : CifTokenizer::kMinKeep;
      // A quoted value can be neither a tag nor a reserved word, so none of its text is needed.
      // substr stops at the end of the string, so a text shorter than its limit is compared whole.
      EXPECT_EQ(kept.text, full.text.substr(0, limit)) << i << " block " << block;
    }
  }
}

// With 4096-byte blocks the bare value covers bytes 2 to 100001 and so touches 25 blocks; its text
// must be joined across all of them.
TEST(cif_tokenizer, a_long_value_across_many_blocks) {
  const std::string digits(100000, '7');
  const std::string bytes = "a " + digits + " '" + digits + "' b";
  const std::vector<Tok> tokens = tokens_of(bytes, 4096);
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_EQ(tokens[1], value(digits));
  EXPECT_EQ(tokens[2], quoted(digits));
  EXPECT_EQ(tokens[3], value("b"));
  // With nothing asked for, the bare value still keeps its first kMinKeep bytes and the quoted one
  // keeps none, while both report all 100000 bytes as their size.
  const std::vector<Tok> unkept = tokens_of(bytes, 4096, 0);
  EXPECT_EQ(unkept[1].size, digits.size());
  EXPECT_EQ(unkept[1].text, digits.substr(0, CifTokenizer::kMinKeep));
  EXPECT_EQ(unkept[2].size, digits.size());
  EXPECT_EQ(unkept[2].text, "");
}

// Tokens as the reader takes them: a whole row through next_row wherever it
// offers one, token by token otherwise.
std::vector<Tok> tokens_by_rows(const std::string& bytes, std::size_t columns, std::size_t block,
                                std::size_t* rows) {
  test::TempFile file(bytes);
  ByteSource source;
  EXPECT_TRUE(source.open(file.path()));
  CifTokenizer tokenizer(source, 1, block);
  // Asking for columns 0, 1, 2 and so on in order makes values[c] hold column c, so a row can be
  // appended in the order in which next() would deliver it.
  std::vector<int> every_column;
  for (std::size_t c = 0; c < columns; ++c) every_column.push_back(static_cast<int>(c));
  const LoopLineSplitter splitter(every_column);
  std::vector<LoopValue> values(columns);
  std::vector<Tok> out;
  *rows = 0;
  for (;;) {
    std::size_t line = 0;
    // A refusal must leave the position untouched, or tokens would be missing from the list. After
    // next() takes one token the row path is tried again, possibly in mid-line: with "1 2 3 4" it
    // is asked again before "2 3 4". Whatever it answers, the list must come out the same.
    if (tokenizer.next_row(splitter, values.data(), &line)) {
      ++*rows;
      for (const LoopValue& v : values) {
        const std::string text(v.text);
        // One line number serves the whole row, because a row taken this way lies within a single
        // line.
        out.push_back(v.quoted ? quoted(text, line) : value(text, line));
      }
      continue;
    }
    CifToken t;
    tokenizer.next(t, std::string::npos);
    out.push_back({t.kind, std::string(t.text), t.quoted, t.line, t.size});
    if (t.kind == Kind::end || t.kind == Kind::error) break;
  }
  return out;
}

TEST(cif_tokenizer, whole_rows_give_the_tokens_of_one_by_one) {
  // Lines that are rows of three values, bare or quoted, and lines that
  // next_row must leave to next(): other counts, comments, text fields,
  // tags, reserved words, lone CRs, quotes left open, and rows across lines
  // or blocks. Some are longer than the 64 or 255 bytes that the masks of
  // one step or of a whole line cover.
  const std::string long_value(70, 'v');
  const std::vector<std::string> lines = {"a b c",
                                          "  1.5\t-2 3e1  ",
                                          "O5' C4' N",
                                          "x y",
                                          "1 2 3 4",
                                          "a 'b c' d",
                                          "a \"q\" d",
                                          "a b c # note",
                                          "a#b c d",
                                          "a b _tag",
                                          "loop_ a b",
                                          "data_x a b",
                                          "a b stop_",
                                          "a\rb c",
                                          ";text",
                                          "; a b c",
                                          "",
                                          "   ",
                                          ". ? x",
                                          "GLOBAL_ b c",
                                          "a b c\r",
                                          "\ta\tb\tc",
                                          "'a' \"b\" 'c'",
                                          "'a'b' c 'd e'",
                                          "a b 'c",
                                          "'.' '?' .",
                                          "a b 'c'\r",
                                          "\"x y\"z\" b c",
                                          "a 'b\rc' d",
                                          "a_b c_d e",
                                          "abcd_ x y",
                                          "ab_de_g x y",
                                          "a b \"",
                                          "a b ''",
                                          "# only",
                                          long_value + " b c",
                                          "a " + long_value + long_value + " '" + long_value + "'",
                                          "a b " + std::string(300, 'w'),
                                          "a " + std::string(130, ' ') + "b c",
                                          std::string(64, ' ') + "a b c",
                                          "a b " + std::string(60, 'x') + "'y"};
  // The fixed seed makes each run build the same inputs, so a failure can be repeated.
  std::mt19937 rng(3);
  std::size_t rows_seen = 0;
  for (int round = 0; round < 400; ++round) {
    std::string bytes;
    const int n = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < n; ++k) {
      bytes += lines[rng() % lines.size()];
      // Line ends are mixed on purpose. A line that already ends in CR becomes a CR LF line with
      // "\n", but a lone CR followed by CR LF with "\r\n", which counts as two line ends.
      bytes += rng() % 4 == 0 ? "\r\n" : "\n";
    }
    // Inputs that end in an error are compared just the same: both runs stop at the first error
    // token and must agree on everything up to it.
    if (bytes.find(";text") != std::string::npos) bytes += ";\n";  // close the text field
    for (const std::size_t block : {std::size_t{7}, std::size_t{64}, CifTokenizer::kDefaultBlock}) {
      std::size_t rows = 0;
      // Both sides use the same block size, so a difference can come only from taking rows whole.
      EXPECT_EQ(tokens_by_rows(bytes, 3, block, &rows), tokens_of(bytes, block))
          << "bytes '" << bytes << "', block " << block;
      rows_seen += rows;
    }
  }
  // Without this the test would also pass if next_row refused every line, since next() would then
  // do all the work on both sides. The count is summed over the three block sizes.
  EXPECT_GT(rows_seen, 500u);  // most rounds took some rows whole
}

}  // namespace
}  // namespace quelltor
