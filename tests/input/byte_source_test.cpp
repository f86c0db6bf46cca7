// gzip input and standard input through ByteSource. The compressed bytes are
// made with zlib's deflate (gzip_member.hpp), independently of the inflating
// code.

#include "input/byte_source.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <quelltor/structure/pdb.hpp>

#include "support/gzip_member.hpp"
#include "support/test_support.hpp"

namespace quelltor {
namespace {

using test::gzip_member;
using test::random_text;
using test::TempFile;

struct Drained {
  std::string bytes;
  bool failed;
};

// Everything a source hands out, read in chunks of `chunk` bytes.
Drained drain(ByteSource& source, std::size_t chunk) {
  Drained d;
  std::vector<char> buffer(chunk);
  for (std::size_t n; (n = source.read(buffer.data(), chunk)) > 0;)
    d.bytes.append(buffer.data(), n);
  d.failed = source.failed();
  return d;
}

Drained drain_file(const std::string& file_bytes, std::size_t chunk = 4096) {
  TempFile file(file_bytes);
  ByteSource source;
  if (!source.open(file.path())) std::abort();
  return drain(source, chunk);
}

TEST(byte_source_gzip, inflates_one_or_many_members_exactly) {
  std::mt19937 rng(6);
  for (int round = 0; round < 60; ++round) {
    const std::string text = random_text(rng, rng() % 300'000);
    // Split the text into 1 to 4 members at random points (empty ones too).
    std::vector<std::size_t> cuts = {0, text.size()};
    for (unsigned k = rng() % 4; k > 0; --k) cuts.push_back(text.empty() ? 0 : rng() % text.size());
    std::sort(cuts.begin(), cuts.end());
    std::string file;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
      file +=
          gzip_member(text.substr(cuts[i], cuts[i + 1] - cuts[i]), static_cast<int>(rng() % 10));
    const std::size_t chunk = 1 + rng() % 70'000;
    const Drained d = drain_file(file, chunk);
    EXPECT_FALSE(d.failed) << "round " << round;
    ASSERT_EQ(d.bytes, text) << "round " << round << ", " << cuts.size() - 1 << " members, chunk "
                             << chunk;
  }
}

TEST(byte_source_gzip, plain_input_is_left_alone) {
  // Only the two magic bytes together mean gzip.
  for (const std::string& bytes : {std::string("\x1f"), std::string("\x1f\x8c rest"),
                                   std::string("\x8b\x1f"), std::string("ATOM\n")}) {
    const Drained d = drain_file(bytes, 1);
    EXPECT_FALSE(d.failed);
    EXPECT_EQ(d.bytes, bytes);
  }
}

TEST(byte_source_gzip, every_truncation_fails_after_a_clean_prefix) {
  std::mt19937 rng(7);
  const std::string text = random_text(rng, 8'000);
  const std::string full = gzip_member(text);
  // From two bytes on: a lone 0x1f is no gzip magic, and so plain text.
  for (std::size_t cut = 2; cut < full.size(); ++cut) {
    const Drained d = drain_file(full.substr(0, cut), 1 + cut % 5000);
    ASSERT_TRUE(d.failed) << "cut " << cut;
    ASSERT_EQ(d.bytes, text.substr(0, d.bytes.size())) << "cut " << cut;
  }
  // A cut inside the trailer (CRC, length) still hands out all the text.
  EXPECT_EQ(drain_file(full.substr(0, full.size() - 1)).bytes, text);
}

TEST(byte_source_gzip, damaged_body_or_trailer_fails) {
  std::mt19937 rng(8);
  const std::string text = random_text(rng, 5'000);
  const std::string full = gzip_member(text);
  // Bytes 0-9 are the header; its time stamp and OS bytes are not checked by
  // design, so flips start behind it.
  for (std::size_t pos = 10; pos < full.size(); ++pos) {
    std::string damaged = full;
    damaged[pos] = static_cast<char>(damaged[pos] ^ 0x10);
    EXPECT_TRUE(drain_file(damaged).failed) << "flipped byte " << pos;
  }
}

TEST(byte_source_gzip, what_may_follow_the_last_member) {
  const std::string text = "HEADER    one member\nATOM\n";
  const std::string member = gzip_member(text);
  struct Case {
    std::string tail;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"", false},
      {std::string(1, '\0'), false},
      {std::string(300'000, '\0'), false},  // longer than one input block
      {"garbage", true},
      {std::string(1000, '\0') + "x", true},  // non-zero behind the zeros
      {"\x1f", true},                         // half a magic number
      {std::string("\x1f\x8b", 2), true},     // a member cut after its magic
      {std::string(4, '\0') + member, true},  // zeros are padding, not a gap
  };
  for (const Case& c : cases) {
    const Drained d = drain_file(member + c.tail, 7);
    EXPECT_EQ(d.failed, c.fails) << testing::PrintToString(c.tail.substr(0, 12));
    EXPECT_EQ(d.bytes, text);
  }
}

TEST(byte_source_gzip, peek_sees_the_decompressed_text) {
  TempFile file(gzip_member("data_1abc\nloop_\n") + gzip_member("ATOM\n"));
  ByteSource source;
  ASSERT_TRUE(source.open(file.path()));
  EXPECT_EQ(source.peek(5), "data_");
  EXPECT_EQ(source.peek(100), "data_1abc\nloop_\nATOM\n");
  EXPECT_EQ(drain(source, 3).bytes, "data_1abc\nloop_\nATOM\n");
  // The hint stays the size of the file on disk.
  EXPECT_EQ(source.size_hint(),
            gzip_member("data_1abc\nloop_\n").size() + gzip_member("ATOM\n").size());
}

TEST(byte_source, facts_of_plain_and_gzip_files) {
  const std::string text(100'000, 'A');  // compresses about 1000 times
  std::mt19937 rng(10);
  const std::string lines = random_text(rng, 40'000);  // compresses a few times
  const std::string member = gzip_member(lines);
  std::string huge_claim = member;  // a trailer that claims 4 GiB
  huge_claim.replace(huge_claim.size() - 4, 4, "\xff\xff\xff\xff");
  struct Case {
    const char* what;
    std::string bytes;
    std::uint64_t hint;
  };
  const std::vector<Case> cases = {
      {"plain text", lines, lines.size()},
      {"one member: its text size", member, lines.size()},
      {"last member smaller than the file: the file size", member + gzip_member("END\n"),
       member.size() + gzip_member("END\n").size()},
      {"a trailer claiming more than 64 times the file", huge_claim, 64 * member.size()},
      {"highly compressed text, believed as far", gzip_member(text), 64 * gzip_member(text).size()},
      {"too short for gzip", std::string("\x1f\x8b\x08", 3), 3},
  };
  for (const Case& c : cases) {
    TempFile file(c.bytes);
    ByteSource source;
    ASSERT_TRUE(source.open(file.path()));
    const InputFacts& facts = source.facts();
    EXPECT_TRUE(facts.regular_file) << c.what;
    EXPECT_EQ(facts.gzip, c.bytes.rfind("\x1f\x8b", 0) == 0) << c.what;
    EXPECT_EQ(facts.size, c.bytes.size()) << c.what;
    EXPECT_EQ(facts.text_size, c.hint) << c.what;
    EXPECT_EQ(source.size_hint(), c.hint) << c.what;
  }
}

// Every read of an input goes through the descriptor that was opened and
// looked at: a path replaced meanwhile changes nothing of what is read.
TEST(byte_source, positional_reads_the_file_that_was_opened) {
  TempFile file("ATOM first version of the file\n");
  ByteSource source;
  ASSERT_TRUE(source.open(file.path()));
  ASSERT_TRUE(source.facts().plain_file());
  TempFile other("HETATM another file, longer than the first one\n");
  ASSERT_EQ(std::rename(other.path(), file.path()), 0);
  const ReadAt read = source.positional();
  char buffer[64];
  const std::ptrdiff_t got = read(buffer, sizeof buffer, 5);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<std::ptrdiff_t>(got, 0))),
            "first version of the file\n");
  EXPECT_EQ(read(buffer, sizeof buffer, 31), 0);  // its end, not the other file's
  EXPECT_EQ(drain(source, 7).bytes, "ATOM first version of the file\n");
}

// Runs `body` with the process's standard input reading from `bytes`.
template <typename Body>
void with_stdin(const std::string& bytes, Body body) {
  TempFile file(bytes);
  const int saved = ::dup(STDIN_FILENO);
  const int fd = ::open(file.path(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ::dup2(fd, STDIN_FILENO);
  ::close(fd);
  body();
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
}

TEST(byte_source, dash_reads_standard_input_plain_or_gzip) {
  const std::string text = "ATOM      1  N   ALA\nEND\n";
  for (const std::string& bytes : {text, gzip_member(text)}) {
    with_stdin(bytes, [&] {
      ByteSource source;
      ASSERT_TRUE(source.open("-"));
      EXPECT_EQ(drain(source, 5).bytes, text);
    });
  }
  // Standard input stays open for whoever reads it next.
  with_stdin("abc", [] {
    {
      ByteSource source;
      ASSERT_TRUE(source.open("-"));
    }
    char c;
    EXPECT_EQ(::read(STDIN_FILENO, &c, 1), 1);
  });
}

TEST(pdb_reader, gzip_gives_the_lists_of_the_plain_file) {
  const std::string path = std::string(QUELLTOR_TEST_DATA) + "/1crn.pdb";
  AtomList plain_atoms, gz_atoms;
  ResidueStarts plain_starts, gz_starts;
  ASSERT_EQ(ReadStructure(path.c_str(), plain_atoms, plain_starts), ReadStatus::ok);
  ByteSource plain;
  ASSERT_TRUE(plain.open(path.c_str()));
  const std::string text = drain(plain, 1 << 16).bytes;
  TempFile gz(gzip_member(text.substr(0, 20'000)) + gzip_member(text.substr(20'000)));
  ASSERT_EQ(ReadStructure(gz.path(), gz_atoms, gz_starts), ReadStatus::ok);
  EXPECT_EQ(gz_starts, plain_starts);
  ASSERT_EQ(gz_atoms.size(), plain_atoms.size());
  for (std::size_t i = 0; i < gz_atoms.size(); ++i) {
    EXPECT_EQ(gz_atoms[i].atomName, plain_atoms[i].atomName);
    EXPECT_EQ(gz_atoms[i].coord, plain_atoms[i].coord);
  }
}

TEST(pdb_reader, truncated_gzip_keeps_the_records_before_the_cut) {
  const std::string path = std::string(QUELLTOR_TEST_DATA) + "/1crn.pdb";
  ByteSource plain;
  ASSERT_TRUE(plain.open(path.c_str()));
  const std::string text = drain(plain, 1 << 16).bytes;
  const std::string full = gzip_member(text);
  TempFile cut(full.substr(0, full.size() / 2));
  AtomList atoms;
  ResidueStarts starts;
  EXPECT_EQ(ReadStructure(cut.path(), atoms, starts), ReadStatus::read_failed);
  // Some records made it, all of them equal to the plain file's first ones.
  AtomList all;
  ResidueStarts all_starts;
  ASSERT_EQ(ReadStructure(path.c_str(), all, all_starts), ReadStatus::ok);
  ASSERT_GT(atoms.size(), 0u);
  ASSERT_LT(atoms.size(), all.size());
  for (std::size_t i = 0; i < atoms.size(); ++i) EXPECT_EQ(atoms[i].coord, all[i].coord) << i;
}

}  // namespace
}  // namespace quelltor
