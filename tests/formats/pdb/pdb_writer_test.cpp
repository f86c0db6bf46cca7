#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <quelltor/structure/pdb.hpp>

#include "support/reference_writer.hpp"
#include "support/test_support.hpp"

namespace quelltor {
namespace {

using test::file_bytes;
using test::TempFile;

ResUnit atom(std::string name, std::string res_name, char chain, std::int32_t res_seq, char i_code,
             float x, float y, float z) {
  ResUnit a;
  a.atomName = std::move(name);
  a.resName = std::move(res_name);
  a.chainID = chain;
  a.resSeq = res_seq;
  a.iCode = i_code;
  a.coord = {x, y, z};
  return a;
}

// The record that the table below varies one field of at a time.
ResUnit base_atom() { return atom("CA", "ALA", 'A', 7, ' ', 1.5f, -2.25f, 3.0f); }

std::string line_of(std::size_t serial, const ResUnit& a) {
  std::string out;
  AppendAtomLine(out, serial, a);
  return out;
}

bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// An empty scratch directory, removed at the end.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/quelltor_writer_XXXXXX";
    if (::mkdtemp(name) == nullptr) std::abort();
    path_ = name;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() { ::rmdir(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(pdb_writer, worked_example) {
  const ResUnit first = atom("N", "MET", 'A', 1, ' ', 27.34f, 24.43f, 2.614f);
  const ResUnit second = atom("HD11", "LEU", 'B', -5, 'A', -12.3456f, 0.0004f, 105.5f);
  const std::string line0 = "ATOM      0  N   MET A   1      27.340  24.430   2.614\n";
  const std::string line1234 = "ATOM   1234 HD11 LEU B  -5A    -12.346   0.000 105.500\n";
  EXPECT_EQ(line_of(0, first), line0);
  EXPECT_EQ(line_of(1234, second), line1234);

  // The same two records at positions 0 and 1234 of a list written to a file.
  AtomList atoms(1235, base_atom());
  atoms[0] = first;
  atoms[1234] = second;
  TempFile file("");
  ASSERT_TRUE(OutputPDB(atoms, {}, file.path()));
  const std::string bytes = file_bytes(file.path());
  ASSERT_EQ(bytes.size(), 1235 * 55 + 5u);
  EXPECT_EQ(bytes.substr(0, 55), line0);
  EXPECT_EQ(bytes.substr(1234 * 55, 55), line1234);
  EXPECT_EQ(bytes.substr(1235 * 55), "TER \n");
}

TEST(pdb_writer, record_to_line_table) {
  struct Case {
    const char* what;
    std::size_t serial;
    ResUnit record;
    std::string line;  // by hand from the column layout, without the line feed
  };
  auto with = [](auto change) {
    ResUnit a = base_atom();
    change(a);
    return a;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // clang-format off
  const std::vector<Case> cases = {
    {"base record", 5, base_atom(),
     "ATOM      5  CA  ALA A   7       1.500  -2.250   3.000"},
    {"empty name: four blanks", 5, with([](ResUnit& a) { a.atomName = ""; }),
     "ATOM      5      ALA A   7       1.500  -2.250   3.000"},
    {"1-character name", 5, with([](ResUnit& a) { a.atomName = "N"; }),
     "ATOM      5  N   ALA A   7       1.500  -2.250   3.000"},
    {"3-character name", 5, with([](ResUnit& a) { a.atomName = "OXT"; }),
     "ATOM      5  OXT ALA A   7       1.500  -2.250   3.000"},
    {"4-character name from column 13", 5, with([](ResUnit& a) { a.atomName = "HG12"; }),
     "ATOM      5 HG12 ALA A   7       1.500  -2.250   3.000"},
    {"5-character name after a blank, whole", 5, with([](ResUnit& a) { a.atomName = "HG12X"; }),
     "ATOM      5  HG12X ALA A   7       1.500  -2.250   3.000"},
    {"2-character residue name", 5, with([](ResUnit& a) { a.resName = "DA"; }),
     "ATOM      5  CA  DA A   7       1.500  -2.250   3.000"},
    {"empty residue name", 5, with([](ResUnit& a) { a.resName = ""; }),
     "ATOM      5  CA   A   7       1.500  -2.250   3.000"},
    {"serial 99999 fits", 99999, base_atom(),
     "ATOM  99999  CA  ALA A   7       1.500  -2.250   3.000"},
    {"serial 100000 pushes", 100000, base_atom(),
     "ATOM  100000  CA  ALA A   7       1.500  -2.250   3.000"},
    {"resSeq -999 fits", 5, with([](ResUnit& a) { a.resSeq = -999; }),
     "ATOM      5  CA  ALA A-999       1.500  -2.250   3.000"},
    {"resSeq -1000 pushes", 5, with([](ResUnit& a) { a.resSeq = -1000; }),
     "ATOM      5  CA  ALA A-1000       1.500  -2.250   3.000"},
    {"resSeq 9999 fits", 5, with([](ResUnit& a) { a.resSeq = 9999; }),
     "ATOM      5  CA  ALA A9999       1.500  -2.250   3.000"},
    {"resSeq 10000 pushes", 5, with([](ResUnit& a) { a.resSeq = 10000; }),
     "ATOM      5  CA  ALA A10000       1.500  -2.250   3.000"},
    {"blank chain and insertion code", 5, with([](ResUnit& a) { a.chainID = ' '; }),
     "ATOM      5  CA  ALA     7       1.500  -2.250   3.000"},
    {"insertion code written as held", 5, with([](ResUnit& a) { a.iCode = 'B'; }),
     "ATOM      5  CA  ALA A   7B      1.500  -2.250   3.000"},
    // Exact float values (Python's Decimal of the float): 1.0005f is
    // 1.00049996..., 0.0005f is 0.00050000002..., 0.0625 and 0.1875 are ties.
    {"rounding of the exact float", 5, with([](ResUnit& a) { a.coord = {1.0005f, 0.0005f, 0.0625f}; }),
     "ATOM      5  CA  ALA A   7       1.000   0.001   0.062"},
    {"ties to even, sign kept at zero", 5, with([](ResUnit& a) { a.coord = {0.1875f, -0.0625f, -0.0001f}; }),
     "ATOM      5  CA  ALA A   7       0.188  -0.062  -0.000"},
    {"negative zero keeps its sign", 5, with([](ResUnit& a) { a.coord = {-0.0f, 0.0f, -1e-30f}; }),
     "ATOM      5  CA  ALA A   7      -0.000   0.000  -0.000"},
    // -999.999f is -999.9990234375, 9999.999f is 9999.9990234375.
    {"widest coordinates that fit", 5, with([](ResUnit& a) { a.coord = {-999.999f, 9999.999f, 0.0f}; }),
     "ATOM      5  CA  ALA A   7    -999.9999999.999   0.000"},
    {"wider coordinates push", 5, with([](ResUnit& a) { a.coord = {10000.0f, -1000.0f, 0.0f}; }),
     "ATOM      5  CA  ALA A   7    10000.000-1000.000   0.000"},
    // 1e30f is exactly 1000000015047466219876688855040.
    {"huge coordinate written whole", 5, with([](ResUnit& a) { a.coord = {1e30f, 0.0f, 0.0f}; }),
     "ATOM      5  CA  ALA A   7    1000000015047466219876688855040.000   0.000   0.000"},
    {"non-finite coordinates", 5, with([&](ResUnit& a) { a.coord = {nan, inf, -inf}; }),
     "ATOM      5  CA  ALA A   7         nan     inf    -inf"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(line_of(c.serial, c.record), c.line + "\n") << c.what;
  // A line whose fields all fit is 54 characters and the line feed.
  EXPECT_EQ(line_of(5, base_atom()).size(), 55u);
}

TEST(pdb_writer, empty_list_is_the_closing_line_alone) {
  TempFile file("an older file, longer than the five bytes that replace it\n");
  ASSERT_TRUE(OutputPDB({}, {}, file.path()));
  EXPECT_EQ(file_bytes(file.path()), "TER \n");
}

TEST(pdb_writer, existing_file_is_emptied_and_rewritten) {
  TempFile file(std::string(10000, 'x'));
  const AtomList atoms = {base_atom(), base_atom()};
  ASSERT_TRUE(OutputPDB(atoms, {0}, file.path()));
  EXPECT_EQ(file_bytes(file.path()), line_of(0, atoms[0]) + line_of(1, atoms[1]) + "TER \n");
}

TEST(pdb_writer, residue_start_list_has_no_effect) {
  const AtomList atoms = {atom("N", "GLY", 'A', 1, ' ', 1, 2, 3),
                          atom("CA", "GLY", 'A', 1, ' ', 4, 5, 6),
                          atom("N", "SER", 'A', 2, ' ', 7, 8, 9)};
  const std::vector<ResidueStarts> start_lists = {{}, {0, 2}, {5, -1, 99, 0, 3}};
  std::vector<std::string> files;
  for (const ResidueStarts& starts : start_lists) {
    TempFile file("");
    ASSERT_TRUE(OutputPDB(atoms, starts, file.path()));
    files.push_back(file_bytes(file.path()));
  }
  EXPECT_EQ(files[0].size(), 3 * 55 + 5u);
  EXPECT_EQ(files[1], files[0]);
  EXPECT_EQ(files[2], files[0]);
}

TEST(pdb_writer, path_that_cannot_be_opened_gives_false_and_no_file) {
  TempDir dir;
  // A missing directory fails for root too, unlike a permission test.
  const std::string in_missing_dir = dir.path() + "/missing/out.pdb";
  for (const std::string& path : {in_missing_dir, dir.path(), std::string()}) {
    EXPECT_FALSE(OutputPDB({base_atom()}, {0}, path.c_str())) << '"' << path << '"';
  }
  EXPECT_FALSE(exists(in_missing_dir));
}

TEST(pdb_writer, full_device_gives_false) {
  // The closing line alone fails when the stream is closed; a record line
  // fails at its own flush.
  EXPECT_FALSE(OutputPDB({}, {}, "/dev/full"));
  EXPECT_FALSE(OutputPDB({base_atom(), base_atom()}, {0}, "/dev/full"));
}

TEST(pdb_writer, failure_midway_keeps_the_lines_before_it) {
  // A file size limit of three lines makes the fourth line's write fail (EFBIG)
  // as a full disk would. In a child, so that the limit ends with it.
  const AtomList atoms(6, base_atom());
  TempFile file("");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {3 * 55, 3 * 55};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    ::_exit(OutputPDB(atoms, {0}, file.path()) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "1: OutputPDB said false";
  EXPECT_EQ(file_bytes(file.path()),
            line_of(0, atoms[0]) + line_of(1, atoms[1]) + line_of(2, atoms[2]));
}

TEST(pdb_writer, record_without_three_coordinates_leaves_the_file_alone) {
  TempFile file("kept\n");
  AtomList atoms = {base_atom(), base_atom()};
  atoms[1].coord = {1.0f, 2.0f};
  EXPECT_FALSE(OutputPDB(atoms, {0}, file.path()));
  EXPECT_EQ(file_bytes(file.path()), "kept\n");
}

// Random records within the fields the reader takes back: a 3-character
// residue name (the reader reads columns 18-21), resSeq -999..9999 and
// coordinates k/1000 whose nearest float rounds back to the same 3 decimals.
AtomList random_readable_atoms(std::mt19937& rng, std::size_t count, std::size_t name_length) {
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789'*";
  std::uniform_int_distribution<std::size_t> letter(0, letters.size() - 1);
  std::uniform_int_distribution<int> res_seq(-999, 9999);
  std::uniform_int_distribution<int> milli(-999999, 9999999);
  std::uniform_int_distribution<int> blank_or_letter(0, 3);
  auto text = [&](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += letters[letter(rng)];
    return s;
  };
  auto one_char = [&] { return blank_or_letter(rng) == 0 ? ' ' : letters[letter(rng)]; };
  auto coordinate = [&] { return static_cast<float>(milli(rng) / 1000.0); };
  AtomList atoms;
  for (std::size_t i = 0; i < count; ++i) {
    const char chain = one_char();
    const char i_code = one_char();
    atoms.push_back(atom(text(name_length), text(3), chain, res_seq(rng), i_code, coordinate(),
                         coordinate(), coordinate()));
  }
  return atoms;
}

TEST(pdb_writer, reader_takes_back_names_of_one_to_three_characters) {
  std::mt19937 rng(20240603);
  for (std::size_t length = 1; length <= 3; ++length) {
    const AtomList written = random_readable_atoms(rng, 500, length);
    TempFile file("");
    ASSERT_TRUE(OutputPDB(written, {}, file.path()));
    AtomList read;
    ResidueStarts starts;
    ASSERT_EQ(ReadStructure(file.path(), read, starts), ReadStatus::ok);
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
      const ResUnit& a = written[i];
      const ResUnit& b = read[i];
      EXPECT_EQ(b.atomName, a.atomName) << i;
      EXPECT_EQ(b.resName, a.resName) << i;
      EXPECT_EQ(b.chainID, a.chainID) << i;
      EXPECT_EQ(b.resSeq, a.resSeq) << i;
      EXPECT_EQ(b.iCode, a.iCode) << i;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(test::bits(b.coord[k]), test::bits(a.coord[k])) << i;
    }
  }
}

TEST(pdb_writer, reader_moves_column_13_of_a_4_character_name_behind) {
  // The writer puts HD11 in columns 13-16; the reader appends column 13 to
  // columns 14-16, so the name comes back as D11H. A 3-character name after
  // the blank of column 13 comes back unchanged.
  const AtomList written = {atom("HD11", "LEU", 'A', 1, ' ', 0, 0, 0),
                            atom("HD1", "LEU", 'A', 1, ' ', 0, 0, 0)};
  TempFile file("");
  ASSERT_TRUE(OutputPDB(written, {}, file.path()));
  AtomList read;
  ResidueStarts starts;
  ASSERT_EQ(ReadStructure(file.path(), read, starts), ReadStatus::ok);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].atomName, "D11H");
  EXPECT_EQ(read[1].atomName, "HD1");
}

// Any record at all: names and residue names of 0 to 6 bytes of any value,
// any chain and insertion byte, any resSeq and serial, and coordinates from
// every class of float bit pattern (NaNs, infinities, subnormals, huge).
ResUnit random_record(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 6);
  auto text = [&] {
    std::string s(static_cast<std::size_t>(length(rng)), ' ');
    for (char& c : s) c = static_cast<char>(byte(rng));
    return s;
  };
  std::uniform_int_distribution<std::uint32_t> pattern;
  std::uniform_int_distribution<int> kind(0, 4);
  std::uniform_real_distribution<double> modest(-20000.0, 20000.0);
  std::uniform_int_distribution<int> half_milli(-40000000, 40000000);
  std::uniform_int_distribution<int> sixteenths(-8000000, 8000000);
  auto coordinate = [&]() -> float {
    switch (kind(rng)) {
      case 0:
        return test::from_bits(pattern(rng));
      case 1:
        return static_cast<float>(modest(rng));
      case 2:  // the nearest float to a 3-decimal tie, just above or below it
        return static_cast<float>((2 * half_milli(rng) + 1) / 2000.0);
      case 3:  // the exact ties: (2n+1)/2000 is a binary fraction only as odd/16
        return static_cast<float>((2 * sixteenths(rng) + 1) / 16.0);
      default:  // around the change to the general conversion at 10^12
        return static_cast<float>(modest(rng) * 1e8);
    }
  };
  ResUnit a;
  a.atomName = text();
  a.resName = text();
  a.chainID = static_cast<char>(byte(rng));
  a.iCode = static_cast<char>(byte(rng));
  a.resSeq = static_cast<std::int32_t>(pattern(rng));
  a.coord = {coordinate(), coordinate(), coordinate()};
  return a;
}

TEST(pdb_writer, line_matches_the_stream_form_on_random_records) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<std::size_t> any_serial;
  for (int n = 0; n < 200000; ++n) {
    const ResUnit a = random_record(rng);
    const std::size_t serial = n % 4 == 0 ? any_serial(rng) : static_cast<std::size_t>(n);
    std::ostringstream reference;
    test::reference_write(reference, {a});
    std::string expected = reference.str();
    expected.resize(expected.size() - 5);  // without the closing line
    // The reference numbers its one record 0; put the serial in its place.
    expected.replace(6, 5, [&] {
      std::ostringstream s;
      s.width(5);
      s << serial;
      return s.str();
    }());
    ASSERT_EQ(line_of(serial, a), expected) << n;
  }
}

TEST(pdb_writer, file_matches_the_stream_form) {
  std::mt19937_64 rng(11);
  AtomList atoms;
  for (int n = 0; n < 20000; ++n) atoms.push_back(random_record(rng));
  TempFile ours("");
  TempFile reference("");
  ASSERT_TRUE(OutputPDB(atoms, {}, ours.path()));
  test::reference_output(atoms, reference.path());
  const std::string got = file_bytes(ours.path());
  const std::string want = file_bytes(reference.path());
  // The first difference only: the files are a megabyte of random bytes.
  const auto diff = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  EXPECT_TRUE(diff.first == got.end() && diff.second == want.end())
      << "first difference at byte " << (diff.first - got.begin());
  EXPECT_GT(want.size(), 20000 * 50u);
}

}  // namespace
}  // namespace quelltor
