#include "input/line_splitter.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace quelltor {
namespace {

std::vector<std::string> split(const std::string& bytes, std::size_t keep, std::size_t block) {
  test::TempFile file(bytes);
  ByteSource source;
  EXPECT_TRUE(source.open(file.path()));
  LineSplitter lines(source, keep, block);
  std::vector<std::string> out;
  std::string_view head;
  while (lines.next(head)) out.emplace_back(head);
  EXPECT_FALSE(lines.failed());
  return out;
}

// The straightforward form: std::getline in a loop while the stream is good,
// every line cut to `keep`; empty lines dropped (no reader looks at them).
std::vector<std::string> reference_split(const std::string& bytes, std::size_t keep) {
  std::istringstream in(bytes);
  std::vector<std::string> out;
  std::string line;
  while (in.good()) {
    std::getline(in, line);
    if (!line.empty()) out.push_back(line.substr(0, keep));
  }
  return out;
}

std::vector<std::string> non_empty(std::vector<std::string> lines) {
  std::vector<std::string> out;
  for (auto& line : lines)
    if (!line.empty()) out.push_back(std::move(line));
  return out;
}

TEST(line_splitter, splits_on_line_feed_only) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"abc", {"abc"}},  // last line without a line feed
      {"abc\n", {"abc"}},
      {"a\nb\n\nc", {"a", "b", "", "c"}},  // an empty line is a line
      {"a\r\nb\r\n", {"a\r", "b\r"}},      // carriage return stays
      {"a\rb\rc\r", {"a\rb\rc\r"}},        // CR alone ends nothing
      {std::string("a\0b\nc", 5), {std::string("a\0b", 3), "c"}},
      {"0123456789\n01234", {"012345", "01234"}},  // heads cut to keep
  };
  for (const Case& c : cases) {
    for (std::size_t block : {1, 2, 3, 5, 7, 4096}) {
      EXPECT_EQ(split(c.bytes, 6, block), c.lines)
          << "bytes " << testing::PrintToString(c.bytes) << " block " << block;
    }
  }
}

TEST(line_splitter, very_long_line_keeps_only_its_head) {
  const std::string bytes = std::string(3'000'000, 'x') + "\nATOM";
  const auto lines = split(bytes, 54, 1 << 16);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(54, 'x'));
  EXPECT_EQ(lines[1], "ATOM");
}

TEST(line_splitter, matches_getline_on_random_bytes) {
  std::mt19937 rng(12345);
  const char alphabet[] = {'\n', '\r', ' ', 'A', '\0', 'x'};
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(rng() % 200, ' ');
    for (char& c : bytes) c = alphabet[rng() % sizeof alphabet];
    const std::size_t keep = 1 + rng() % 60;
    const std::size_t block = 1 + rng() % 70;
    ASSERT_EQ(non_empty(split(bytes, keep, block)), reference_split(bytes, keep))
        << "round " << round;
  }
}

TEST(byte_source, refuses_what_it_cannot_read) {
  ByteSource source;
  EXPECT_FALSE(source.open(""));
  EXPECT_FALSE(source.open("/nonexistent/quelltor/file.pdb"));
  EXPECT_FALSE(source.open("/tmp"));  // a directory opens but holds no file
}

TEST(byte_source, reports_a_failed_read) {
  // Reading one's own memory at address 0 opens fine and then fails (EIO).
  ByteSource source;
  ASSERT_TRUE(source.open("/proc/self/mem"));
  char buffer[16];
  EXPECT_EQ(source.read(buffer, sizeof buffer), 0u);
  EXPECT_TRUE(source.failed());
}

}  // namespace
}  // namespace quelltor

namespace quelltor {
namespace {

TEST(byte_source, peeked_bytes_are_read_again) {
  test::TempFile file("HEADER x\nATOM");
  ByteSource source;
  ASSERT_TRUE(source.open(file.path()));
  EXPECT_EQ(source.size_hint(), 13u);
  EXPECT_EQ(source.peek(6), "HEADER");
  EXPECT_EQ(source.peek(3), "HEA");
  EXPECT_EQ(source.peek(100), "HEADER x\nATOM");
  LineSplitter lines(source, 54, 4);
  std::string_view head;
  ASSERT_TRUE(lines.next(head));
  EXPECT_EQ(head, "HEADER x");
  ASSERT_TRUE(lines.next(head));
  EXPECT_EQ(head, "ATOM");
  EXPECT_FALSE(lines.next(head));
}

}  // namespace
}  // namespace quelltor
