/*
 * Feeds PDB and CIF text to ReadStructure and ReadPDB and checks the atom list, the residue starts
 * and the status that come back. Inputs built in memory go through a TempFile, because the readers
 * take a path. The hand-written cases state the expected lists outright; the random and real files
 * are instead read a second time by test::reference_read and the two results compared field by
 * field. A residue start is the index of the first atom of a residue, and an input without atoms
 * still yields the single start 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <quelltor/structure/pdb.hpp>

#include "support/reference_reader.hpp"
#include "support/test_support.hpp"

namespace quelltor {
namespace {

using test::atom_line;
using test::TempFile;

// Both lists begin empty, so the starts in here index straight into atoms.
struct Read {
  ReadStatus status;
  AtomList atoms;
  ResidueStarts starts;
};

Read read_bytes(const std::string& bytes) {
  // Must outlive the ReadStructure call below, which is handed its path.
  TempFile file(bytes);
  Read r;
  r.status = ReadStructure(file.path(), r.atoms, r.starts);
  return r;
}

// resSeq and iCode of every atom, as "7 ", "52A", for compact expectations.
std::vector<std::string> residue_keys(const AtomList& atoms) {
  std::vector<std::string> out;
  for (const ResUnit& a : atoms) out.push_back(std::to_string(a.resSeq) + a.iCode);
  return out;
}

// An ASSERT in here leaves only this helper, not the calling test. The size check comes first
// because the loop indexes both lists by the length of a.
void expect_same_lists(const AtomList& a, const AtomList& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].chainID, b[i].chainID) << i;
    EXPECT_EQ(a[i].iCode, b[i].iCode) << i;
    EXPECT_EQ(a[i].resSeq, b[i].resSeq) << i;
    EXPECT_EQ(a[i].atomName, b[i].atomName) << i;
    EXPECT_EQ(a[i].resName, b[i].resName) << i;
    ASSERT_EQ(a[i].coord.size(), 3u);
    ASSERT_EQ(b[i].coord.size(), 3u);
    // Compared through test::bits and not as floats: the random files have nan and -0 fields, and
    // == would call a NaN different from itself and -0 the same as 0.
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(test::bits(a[i].coord[k]), test::bits(b[i].coord[k])) << i;
  }
}

// The first four characters must be ATOM, in capitals and at the start of the line; the fifth is
// not looked at, so ATOMX passes. The length limit falls right behind the z field, which takes
// offsets 46 to 53.
TEST(pdb_reader, accepts_only_atom_lines_of_54_or_more) {
  const std::string full = atom_line(" N  ", 1, "1.0", "2.0", "3.0");
  ASSERT_EQ(full.size(), 66u);
  struct Case {
    std::string line;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {full.substr(0, 54), true},         {full.substr(0, 53), false},
      {full.substr(0, 53) + "\r", true},  // CR counts toward the length
      {"HETATM" + full.substr(6), false}, {"ATOMX" + full.substr(5), true},
      {"atom" + full.substr(4), false},   {" ATOM" + full.substr(0, 60), false},
  };
  for (const Case& c : cases) {
    const Read r = read_bytes(c.line + "\n");
    EXPECT_EQ(r.status, ReadStatus::ok);
    EXPECT_EQ(r.atoms.size(), c.accepted ? 1u : 0u) << c.line;
    // Holds for both outcomes: one accepted atom opens its residue at 0, and no atom at all leaves
    // the one empty residue.
    EXPECT_EQ(r.starts, ResidueStarts{0});
  }
  // The z field of a 53-character line with its CR ends in the CR.
  const Read cr = read_bytes(full.substr(0, 53) + "\r\n");
  // Here the CR sits at offset 53, the last place of the z field, and the number before it must
  // still be read as 3.
  ASSERT_EQ(cr.atoms.size(), 1u);
  EXPECT_EQ(cr.atoms[0].coord[2], 3.0f);
}

// A residue begins where the number or the insertion code differs from that of the atom just
// before. For 52, 52A, 52A, 53 the changes are at atoms 1 and 3, giving 0, 1, 3. Earlier residues
// are not searched, so 1, 2, 1 makes three.
TEST(pdb_reader, groups_residues_by_sequence_number_and_insertion_code) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    ResidueStarts starts;
  };
  // seq_text, when given, overwrites the number columns with raw text, so that different spellings
  // of one number can be compared; seq then has no effect.
  auto at = [](int seq, char icode = ' ', char chain = 'A', const char* res = "ALA",
               const char* seq_text = nullptr) {
    std::string line = atom_line(" CA ", seq, "0", "0", "0", icode, chain, res);
    if (seq_text) line.replace(22, 4, seq_text);
    return line;
  };
  const std::vector<Case> cases = {
      {"one residue", {at(1), at(1), at(1)}, {0}},
      {"chain change alone is no break", {at(5, ' ', 'A'), at(5, ' ', 'B')}, {0}},
      {"residue name change alone is no break",
       {at(5, ' ', 'A', "PRO"), at(5, ' ', 'A', "SER")},
       {0}},
      {"insertion code", {at(52), at(52, 'A'), at(52, 'A'), at(53)}, {0, 1, 3}},
      {"a number that comes back", {at(1), at(2), at(1)}, {0, 1, 2}},
      {"blanks and leading zeros",
       {at(0, ' ', 'A', "ALA", "  12"), at(0, ' ', 'A', "ALA", "0012"),
        at(0, ' ', 'A', "ALA", "12  ")},
       {0}},
      {"blank number is 0", {at(0, ' ', 'A', "ALA", "    "), at(0)}, {0}},
      {"first record may be anything", {at(-7, 'Z'), at(-7, 'Z'), at(-6)}, {0, 2}},
  };
  for (const Case& c : cases) {
    std::string bytes;
    for (const auto& line : c.lines) bytes += line + "\n";
    const Read r = read_bytes(bytes);
    EXPECT_EQ(r.starts, c.starts) << c.what;
    EXPECT_EQ(r.atoms.size(), c.lines.size()) << c.what;
  }
}

TEST(pdb_reader, line_end_forms) {
  const std::string a = atom_line(" N  ", 1, "1", "0", "0");
  const std::string b = atom_line(" CA ", 2, "2", "0", "0");
  EXPECT_EQ(residue_keys(read_bytes(a + "\r\n" + b + "\r\n").atoms),
            (std::vector<std::string>{"1 ", "2 "}));
  EXPECT_EQ(residue_keys(read_bytes(a + "\n" + b).atoms),  // no final LF
            (std::vector<std::string>{"1 ", "2 "}));
  // CR alone ends no line: one line, one record from its beginning.
  const Read cr_only = read_bytes(a + "\r" + b + "\r");
  EXPECT_EQ(residue_keys(cr_only.atoms), std::vector<std::string>{"1 "});
  EXPECT_EQ(cr_only.atoms[0].coord[0], 1.0f);
}

// Skipped lines take up no index: the HETATM record between atoms 1 and 3 leaves the starts at 0,
// 1, 2. The second model's atoms are appended to the same list.
TEST(pdb_reader, models_and_hetatm_are_read_as_they_stand) {
  const std::string bytes = "MODEL        1\n" + atom_line(" N  ", 1, "1", "0", "0") + "\n" +
                            "HETATM" + atom_line(" N  ", 2, "2", "0", "0").substr(6) + "\n" +
                            atom_line(" N  ", 3, "3", "0", "0") + "\nENDMDL\nMODEL        2\n" +
                            atom_line(" N  ", 1, "4", "0", "0") + "\nENDMDL\nEND\n";
  const Read r = read_bytes(bytes);
  EXPECT_EQ(residue_keys(r.atoms), (std::vector<std::string>{"1 ", "3 ", "1 "}));
  EXPECT_EQ(r.starts, (ResidueStarts{0, 1, 2}));
}

TEST(pdb_reader, file_without_records_is_one_empty_residue) {
  // The last input is a single line of 100000 characters, since CR does not end a line.
  for (const std::string& bytes :
       {std::string(), std::string("HEADER x\nEND\n"), std::string(100000, '\r')}) {
    const Read r = read_bytes(bytes);
    EXPECT_EQ(r.status, ReadStatus::ok);
    EXPECT_TRUE(r.atoms.empty());
    EXPECT_EQ(r.starts, ResidueStarts{0});
  }
}

TEST(pdb_reader, failed_open_touches_nothing) {
  // On Linux a directory such as "/" can be opened for reading and fails only at the first read,
  // yet it has to be reported as cannot_open. The lists stay empty, without even the start 0 that
  // a failed read leaves.
  for (const char* path : {"", "/nonexistent/quelltor.pdb", "/"}) {
    AtomList atoms;
    ResidueStarts starts;
    EXPECT_EQ(ReadStructure(path, atoms, starts), ReadStatus::cannot_open) << path;
    EXPECT_TRUE(atoms.empty());
    EXPECT_TRUE(starts.empty());
  }
}

TEST(pdb_reader, a_read_failure_is_reported_as_such) {
  AtomList atoms;
  ResidueStarts starts;
  // On Linux this file opens, but reading from its beginning fails because nothing is mapped at
  // address 0. That separates a read error from a failed open.
  EXPECT_EQ(ReadStructure("/proc/self/mem", atoms, starts), ReadStatus::read_failed);
  EXPECT_EQ(starts, ResidueStarts{0});
  // ReadPDB reports failures on standard output. One capture spans both calls, so the order of the
  // messages is checked too.
  testing::internal::CaptureStdout();
  AtomList atoms2;
  ResidueStarts starts2;
  EXPECT_FALSE(ReadPDB("/proc/self/mem", atoms2, starts2));
  EXPECT_FALSE(ReadPDB("/nonexistent", atoms2, starts2));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error in Reading /proc/self/mem\nError in Opening /nonexistent\n");
}

// Records are appended behind what the caller already has, but the new starts count from 0 for
// this call. With five atoms present the result is 9, 0, 1 and not 9, 5, 6, so a caller that
// accumulates files must add the offset itself.
TEST(pdb_reader, start_entries_count_only_this_calls_records) {
  TempFile file(atom_line(" N  ", 1, "0", "0", "0") + "\n" + atom_line(" N  ", 2, "0", "0", "0") +
                "\n");
  AtomList atoms(5);
  ResidueStarts starts{9};
  ASSERT_TRUE(ReadPDB(file.path(), atoms, starts));
  EXPECT_EQ(starts, (ResidueStarts{9, 0, 1}));
  EXPECT_EQ(atoms.size(), 7u);
}

TEST(res_unit, copies_are_independent) {
  ResUnit source;
  source.coord = {1.0f, 2.0f, 3.0f};
  source.atomName = "CA";
  source.resName = "GLY";
  ResUnit copy = source;
  copy.coord[0] = 9.0f;
  copy.atomName = "N";
  EXPECT_EQ(source.coord[0], 1.0f);
  EXPECT_EQ(source.atomName, "CA");
  ResUnit assigned;
  EXPECT_TRUE(assigned.coord.empty());
  // Assigns over a unit whose coord is still empty, so the assignment has to bring the size along
  // as well as the values. The write to source afterwards shows that no storage is shared.
  assigned = source;
  source.coord[1] = 7.0f;
  EXPECT_EQ(assigned.coord, (std::vector<float>{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(assigned.resName, "GLY");
}

// Lines that differ from a valid ATOM line in the ways real files do, and in
// ways nobody planned for; the streaming reader must agree with the
// straightforward one on all of them.
std::string random_line(std::mt19937& rng) {
  static const std::vector<std::string> fields = {"    ", "   1", "  -1", "0001", "12  ",
                                                  " +3 ", "-999", "9999", "  1A", "\0\0\0\0"};
  static const std::vector<std::string> coords = {
      "   1.000", "  -0.500",         "     nan", "     inf", "    1e39", "      -0",
      "  0x1p-3", "12345678",         "1.23e-45", "        ", "  1.0005", " 1.5.5  ",
      "-999.999", "\r\r\r\r\r\r\r\r", "  +.5e+1", "infinity"};
  std::string line = atom_line(" CA ", 1, "0", "0", "0");
  line.replace(22, 4, fields[rng() % fields.size()], 0, 4);
  line[26] = " AB"[rng() % 3];
  line[21] = " AB"[rng() % 3];
  // x, y and z are eight characters each, at offsets 30, 38 and 46.
  for (int k = 0; k < 3; ++k) line.replace(30 + 8 * k, 8, coords[rng() % coords.size()], 0, 8);
  switch (rng() % 8) {
    case 0:
      // Cuts to 0 to 59 characters, so lengths on both sides of the 54 limit occur.
      line.resize(rng() % 60);
      break;
    case 1:
      // Puts a CR, a NUL, a blank or an X anywhere, which may also spoil the ATOM tag.
      line[rng() % line.size()] = "\r\0 X"[rng() % 4];
      break;
    case 2:
      line.replace(0, 4, "HETA");
      break;
    case 3:
      // Up to 4999 characters of tail, which the reader has to pass over to find the next line.
      line += std::string(rng() % 5000, 'z');
      break;
    case 4:
      line.replace(12, 4, std::string(1, "1H 2"[rng() % 4]) + "G1 ");
      break;
    default:
      break;
  }
  return line;
}

TEST(pdb_reader, matches_the_straightforward_reader_on_random_files) {
  // The fixed seed gives the same files on each run, so a failing round can be repeated. The
  // standard fixes the output of mt19937 but not that of its distributions, and the remainders
  // taken here avoid the latter.
  std::mt19937 rng(2024);
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const int n = static_cast<int>(rng() % 40);
    for (int k = 0; k < n; ++k) {
      bytes += random_line(rng);
      bytes += (rng() % 10 == 0) ? "\r\n" : "\n";
    }
    if (rng() % 2) bytes += random_line(rng);  // last line without LF
    TempFile file(bytes);
    AtomList atoms, ref_atoms;
    ResidueStarts starts, ref_starts;
    // Malformed numbers, odd bytes and cut lines are no read failure: the status stays ok whatever
    // the lines hold.
    ASSERT_EQ(ReadStructure(file.path(), atoms, starts), ReadStatus::ok);
    ASSERT_TRUE(test::reference_read(file.path(), ref_atoms, ref_starts));
    EXPECT_EQ(starts, ref_starts) << "round " << round;
    expect_same_lists(atoms, ref_atoms);
  }
}

TEST(pdb_reader, matches_the_straightforward_reader_on_real_structures) {
  for (const char* name :
       {"1crn.pdb", "1ubq.pdb", "1l2y_two_models.pdb", "1orc_insertion_codes.pdb"}) {
    const std::string path = std::string(QUELLTOR_TEST_DATA) + "/" + name;
    AtomList atoms, ref_atoms;
    ResidueStarts starts, ref_starts;
    ASSERT_EQ(ReadStructure(path.c_str(), atoms, starts), ReadStatus::ok) << name;
    ASSERT_TRUE(test::reference_read(path.c_str(), ref_atoms, ref_starts));
    // Keeps two empty lists from passing as agreement.
    EXPECT_GT(atoms.size(), 100u) << name;
    EXPECT_EQ(starts, ref_starts) << name;
    expect_same_lists(atoms, ref_atoms);
  }
}

// Some writers leave out a CIF file's "data_" line: a file that begins with
// a loop or an item is CIF all the same, never PDB records read by columns.
TEST(read_structure, cif_without_its_data_line_is_read_as_cif) {
  const std::string whole = test::file_bytes(QUELLTOR_TEST_DATA "/1ubq.cif");
  // Makes sure that the first line is the data_ line and nothing else, since headless is made by
  // cutting at the first LF.
  ASSERT_EQ(whole.rfind("data_1UBQ\n", 0), 0u);
  const std::string headless = whole.substr(whole.find('\n') + 1);
  struct Lists {
    ReadStatus status;
    AtomList atoms;
    ResidueStarts starts;
    ModelRuns models;
    std::string detail;
  };
  auto read = [](const std::string& bytes) {
    TempFile file(bytes);
    Lists r;
    r.status = ReadStructure(file.path(), r.atoms, r.starts, &r.detail, &r.models);
    return r;
  };
  const Lists want = read(whole);
  ASSERT_EQ(want.status, ReadStatus::ok);
  // Pins the reference itself, as the shortened files are judged only against it.
  ASSERT_EQ(want.atoms.size(), 602u);
  const std::size_t loop = whole.find("loop_\n_atom_site.");
  // Without this check a missing loop would make substr throw at npos.
  ASSERT_NE(loop, std::string::npos);
  for (const std::string& bytes : {headless, whole.substr(loop)}) {
    const Lists got = read(bytes);
    EXPECT_EQ(got.status, ReadStatus::ok) << got.detail;
    EXPECT_EQ(got.starts, want.starts);
    EXPECT_EQ(got.models, want.models);
    expect_same_lists(got.atoms, want.atoms);
  }
  // A loop that is not _atom_site gets the CIF reader's refusal.
  const Lists other =
      read("loop_\n_atom_type.symbol\nN\nC\n" + test::atom_line(" N  ", 1, "1", "2", "3") + "\n");
  // The text ends in a valid ATOM line, so an empty atom list shows that the PDB reader was not
  // tried after the refusal.
  EXPECT_EQ(other.status, ReadStatus::read_failed);
  EXPECT_EQ(other.detail, "no _atom_site loop");
  EXPECT_TRUE(other.atoms.empty());
}

}  // namespace
}  // namespace quelltor
