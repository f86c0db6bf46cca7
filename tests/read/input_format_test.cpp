/*
 * Checks how the format of an input is told from its first line with content, and what is left for
 * the reader afterwards. The table test runs detect() on small texts and compares the format, the
 * line number for mmCIF and the remaining bytes. The random test goes through ReadStructure
 * instead and compares its lists with those of a reference reader, so that bytes consumed by
 * detection cannot cost a PDB file a record.
 */
#include "read/input_format.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <quelltor/structure/pdb.hpp>

#include "support/reference_reader.hpp"
#include "support/test_support.hpp"

namespace quelltor {
namespace {

using test::TempFile;

struct Detected {
  InputFormat format;
  std::size_t line;
  std::string rest;  // what the reader then gets
};

// Detection and the reads after it share one source, so `rest` begins at the first byte that
// detection did not consume.
Detected detect(const std::string& bytes) {
  TempFile file(bytes);
  ByteSource source;
  Detected d{InputFormat::pdb, 0, {}};
  // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and this
  // function returns one.
  EXPECT_TRUE(source.open(file.path()));
  const DetectedFormat found = DetectFormat(source);
  d.format = found.format;
  d.line = found.line;
  char buffer[4096];
  while (std::size_t got = source.read(buffer, sizeof buffer)) d.rest.append(buffer, got);
  return d;
}

// Has no line end, so that each case can add LF, CR or nothing.
const std::string kAtom = test::atom_line(" N  ", 1, "1.0", "2.0", "3.0");

TEST(input_format, the_first_line_with_content_decides) {
  constexpr auto cif = InputFormat::mmcif;
  constexpr auto pdb = InputFormat::pdb;
  struct Case {
    const char* what;
    std::string bytes;
    InputFormat format;
    std::size_t line;  // for mmCIF
    // For mmCIF this starts at the deciding word, with the blanks before it gone. For PDB, lines
    // are consumed whole up to LF: an atom line after leading blanks or after a lone CR is gone,
    // and `rest` starts at the next line.
    std::string rest;
  };
  const std::string spaces(10000, ' ');
  const std::string comment_lines = [] {
    std::string s;
    for (int i = 0; i < 20000; ++i) s += "# a comment line\n";
    return s;
  }();
  const std::vector<Case> cases = {
      {"data_ at once", "data_1ABC\n_x.y 1\n", cif, 1, "data_1ABC\n_x.y 1\n"},
      {"any case", "DATA_x", cif, 1, "DATA_x"},
      {"after blank and comment lines", "\n\n#c\n  \t data_x", cif, 4, "data_x"},
      {"CRLF and CR alone end lines", "\r\n# c\r\n#d\rdata_x", cif, 4, "data_x"},
      {"many comment lines, far beyond one look", comment_lines + "data_x", cif, 20001, "data_x"},
      {"one very long comment line", "#" + std::string(100000, 'c') + "\ndata_x", cif, 2, "data_x"},
      {"a long run of blanks before data_", spaces + "data_x", cif, 1, "data_x"},
      {"data_ just across the end of a look", "#" + std::string(4090, 'c') + "\ndata_x", cif, 2,
       "data_x"},
      {"a PDB header", "HEADER x\ndata_x\n", pdb, 0, "HEADER x\ndata_x\n"},
      {"an ATOM line after comments", "# c\n\n" + kAtom + "\n", pdb, 0, kAtom + "\n"},
      {"a first line that starts with blanks holds no record", "  " + kAtom + "\n" + kAtom, pdb, 0,
       kAtom},
      {"nor one after a CR", "#c\r" + kAtom + "\n" + kAtom, pdb, 0, kAtom},
      {"nor one after a long run of blanks", spaces + kAtom + "\nX", pdb, 0, "X"},
      {"a loop without its data block", "loop_\n_atom_site.id\n1\n", cif, 1,
       "loop_\n_atom_site.id\n1\n"},
      {"LOOP_ after comments", "# c\n  LOOP_\n", cif, 2, "LOOP_\n"},
      {"an item without its data block", "\n_entry.id 1ABC\n", cif, 2, "_entry.id 1ABC\n"},
      {"data without the underscore", "data\n", pdb, 0, "data\n"},
      {"loop without the underscore", "loop\n", pdb, 0, "loop\n"},
      {"a short last line", " dat", pdb, 0, ""},
      {"data_ not at the start", "xdata_\n", pdb, 0, "xdata_\n"},
      {"blank lines only", "\n \n\t\r\n", pdb, 0, ""},
  };
  for (const Case& c : cases) {
    const Detected d = detect(c.bytes);
    EXPECT_EQ(d.format, c.format) << c.what;
    // The line number is compared for mmCIF only; the 0 in the PDB rows is a filler.
    if (c.format == cif) {
      EXPECT_EQ(d.line, c.line) << c.what;
    }
    EXPECT_EQ(d.rest, c.rest) << c.what;
  }
}

// Whatever stands before the records, a PDB file reads as the straightforward
// reader reads it: the lines that detection consumes are never records.
TEST(input_format, pdb_files_read_as_before_whatever_their_first_lines) {
  const std::vector<std::string> heads = {"",
                                          " ",
                                          "\t",
                                          "\r",
                                          "#",
                                          "# x",
                                          "  # y",
                                          " " + kAtom,
                                          "\t" + kAtom,
                                          "\r" + kAtom,
                                          "#\r" + kAtom,
                                          "# c\r\r" + kAtom,
                                          std::string(5000, ' ') + kAtom,
                                          "#" + std::string(6000, 'z'),
                                          " data",
                                          "data",
                                          "REMARK",
                                          kAtom,
                                          kAtom + "\r",
                                          "ATOM"};
  // The seed is fixed, so a failing round number leads to the same file on the next run.
  std::mt19937 rng(11);
  for (int round = 0; round < 400; ++round) {
    std::string bytes;
    const int n = static_cast<int>(rng() % 6);
    // Up to five heads, about four in five ended by LF and the others by CR LF.
    for (int k = 0; k < n; ++k) bytes += heads[rng() % heads.size()] + (rng() % 5 ? "\n" : "\r\n");
    // Up to three atom lines with residue numbers 0 to 2, so neighbours may repeat a number or go
    // backwards.
    for (int k = static_cast<int>(rng() % 4); k > 0; --k) {
      bytes +=
          test::atom_line(" CA ", static_cast<int>(rng() % 3), "1.5", "-2", "3", ' ', 'A', "GLY");
      bytes += "\n";
    }
    // When the head drawn is kAtom, the file ends in a record that only the end of the file
    // closes.
    if (rng() % 2) bytes += heads[rng() % heads.size()];  // a last line without LF
    TempFile file(bytes);
    AtomList atoms, ref_atoms;
    ResidueStarts starts, ref_starts;
    // A round that draws no lines at all gives an empty file, which must read as ok too.
    ASSERT_EQ(ReadStructure(file.path(), atoms, starts), ReadStatus::ok) << round;
    ASSERT_TRUE(test::reference_read(file.path(), ref_atoms, ref_starts));
    EXPECT_EQ(starts, ref_starts) << "round " << round;
    // Must stop the test on a mismatch, because the loop below indexes both lists by the size of
    // the first.
    ASSERT_EQ(atoms.size(), ref_atoms.size()) << "round " << round;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      EXPECT_EQ(atoms[i].resSeq, ref_atoms[i].resSeq);
      EXPECT_EQ(atoms[i].coord, ref_atoms[i].coord);
    }
  }
}

}  // namespace
}  // namespace quelltor
