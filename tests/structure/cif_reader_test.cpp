/*
 * Checks that mmCIF text yields the expected atom records and residue starts, that broken files
 * fail with a stated reason, and that neither the block size nor the choice between mmCIF and PDB
 * changes the result. Small inputs are put together by cif and row, stored in a temporary file and
 * read through ReadStructure; tests that choose the block size open a ByteSource and call
 * ReadCifAtoms themselves. Atoms are compared as the strings key makes, so a mismatch shows the
 * whole record. Line numbers in the expected messages depend on the lines cif writes ahead of the
 * rows.
 */
#include "structure/cif_reader.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../test_support.hpp"
#include "gzip_member.hpp"
#include <quelltor/structure/pdb.hpp>

namespace quelltor {
namespace {

using test::TempFile;

// What one read left behind. The lists matter after a failure too: the malformed-file test counts
// the records kept from before the fault.
struct Read {
  ReadStatus status;
  std::string detail;
  AtomList atoms;
  // Index in atoms of the first record of each residue: records numbered 10, 10, 11 give {0, 2}.
  ResidueStarts starts;
};

// PDB text, mmCIF text and gzip bytes all come in through this one call, with no hint of the
// format passed beside them.
Read read_bytes(const std::string& bytes) {
  TempFile file(bytes);
  Read r;
  r.status = ReadStructure(file.path(), r.atoms, r.starts, &r.detail);
  return r;
}

// Every field of an atom in one string: "resSeq iCode|chain|resName|atomName|x,y,z".
std::string key(const ResUnit& a) {
  char xyz[96];
  // Nine significant digits keep any two different floats apart. As text, a missing coordinate
  // compares equal to the expected "nan", which a NaN value would not, and -0 stays distinct from
  // 0.
  std::snprintf(xyz, sizeof xyz, "%.9g,%.9g,%.9g", a.coord[0], a.coord[1], a.coord[2]);
  // The insertion code follows the number directly, so a blank one leaves a space: "10 |A|..."
  // against "2A|A|...".
  return std::to_string(a.resSeq) + a.iCode + "|" + a.chainID + "|" + a.resName + "|" + a.atomName +
         "|" + xyz;
}

std::vector<std::string> keys(const AtomList& atoms) {
  std::vector<std::string> out;
  for (const ResUnit& a : atoms) out.push_back(key(a));
  return out;
}

// An mmCIF text: one data block, `before` and `after` around an _atom_site
// loop with the given columns and rows (one string per line).
std::string cif(const std::vector<std::string>& columns, const std::vector<std::string>& rows,
                const std::string& before = "", const std::string& after = "") {
  std::string out = "data_TEST\n#\n" + before + "loop_\n";
  for (const std::string& c : columns) out += "_atom_site." + c + "\n";
  for (const std::string& r : rows) out += r + "\n";
  return out + after;
}

// The order is shared with row and with the rows spelled out in the cases: values are matched to
// tags by position alone, 14 to a row.
const std::vector<std::string> kColumns = {
    "group_PDB",     "id",           "label_atom_id",     "label_comp_id",
    "label_asym_id", "label_seq_id", "pdbx_PDB_ins_code", "Cartn_x",
    "Cartn_y",       "Cartn_z",      "auth_seq_id",       "auth_comp_id",
    "auth_asym_id",  "auth_atom_id"};

// A row for kColumns; the label columns hold other values than the author
// columns, so a test sees which of them was read.
std::string row(const std::string& name, int seq, const std::string& xyz,
                const std::string& icode = "?", const std::string& group = "ATOM",
                const std::string& comp = "ALA") {
  // `xyz` has to carry three values separated by blanks, or the row falls out of step with the
  // columns. row("N", 10, "1 2 3") gives "ATOM 1 LN LAB Z 999 ? 1 2 3 10 ALA A N"; a reader that
  // took the label columns would show up as LN, LAB, Z or 999.
  return group + " 1 L" + name + " LAB Z 999 " + icode + " " + xyz + " " + std::to_string(seq) +
         " " + comp + " A " + name;
}

// Accepted input. Each case fixes both the records and the places where residues begin, since
// either could be right while the other is wrong.
TEST(cif_reader, maps_rows_to_records) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> atoms;
    ResidueStarts starts;
  };
  // A quote closes a value only before white space, so 'x'y' reads as x'y. A bare ? or . is null,
  // but the quoted '?' and '.' are text: they stay as names, and '?' as a residue number converts
  // to 0. The chain is the first character of its value, so ' x' gives a blank. In the
  // residue-break case the numbers 1, 1, 2, 2A, 2A, 1 start residues at 0, 2, 3 and 5; the change
  // from ALA to GLY starts none. An empty loop still has the start 0.
  const std::vector<Case> cases = {
      {"author columns win, residues by sequence number",
       cif(kColumns, {row("N", 10, "1 2 3"), row("CA", 10, "1.5 2.5 3.5"), row("N", 11, "4 5 6")}),
       {"10 |A|ALA|N|1,2,3", "10 |A|ALA|CA|1.5,2.5,3.5", "11 |A|ALA|N|4,5,6"},
       {0, 2}},
      {"only ATOM rows; a quoted ATOM is one",
       cif(kColumns, {row("N", 1, "1 0 0", "?", "HETATM"), row("N", 2, "2 0 0", "?", "?"),
                      row("N", 3, "3 0 0", "?", "atom"), row("N", 4, "4 0 0", "?", "'ATOM'"),
                      row("N", 5, "5 0 0", "?", "ATOMS")}),
       {"4 |A|ALA|N|4,0,0"},
       {0}},
      {"quotes inside and around names",
       cif(kColumns,
           {"ATOM 1 x ALA A 1 ? 1 0 0 1 ALA A \"O5'\"", "ATOM 1 x ALA A 1 ? 2 0 0 1 ALA A O5'",
            "ATOM 1 x ALA A 1 ? 3 0 0 1 ALA A 'C A'", "ATOM 1 x ALA A 1 ? 4 0 0 1 ALA A 'x'y'",
            "ATOM 1 x ALA A 1 ? 5 0 0 1 \"A B\" A \"N\""}),
       {"1 |A|ALA|O5'|1,0,0", "1 |A|ALA|O5'|2,0,0", "1 |A|ALA|C A|3,0,0", "1 |A|ALA|x'y|4,0,0",
        "1 |A|A B|N|5,0,0"},
       {0}},
      {"tags in another order",
       cif({"Cartn_z", "auth_atom_id", "Cartn_y", "auth_seq_id", "Cartn_x", "group_PDB"},
           {"3 CA 2 7 1 ATOM", "6 C 5 8 4 HETATM", "9 N 8 8 7 ATOM"}),
       {"7 | ||CA|1,2,3", "8 | ||N|7,8,9"},
       {0, 1}},
      {"label columns when the author columns are absent",
       cif({"group_PDB", "label_atom_id", "label_comp_id", "label_asym_id", "label_seq_id",
            "Cartn_x", "Cartn_y", "Cartn_z"},
           {"ATOM N GLY C 5 1 2 3", "ATOM CA GLY C 6 4 5 6"}),
       {"5 |C|GLY|N|1,2,3", "6 |C|GLY|CA|4,5,6"},
       {0, 1}},
      {"a row may span lines, and a line may hold rows",
       cif(kColumns,
           {"ATOM 1 N ALA A 1 ? 1 2", "3 1 ALA A N ATOM 2 N ALA A 2 ? 4 5 6 2 ALA", "A", "N"}),
       {"1 |A|ALA|N|1,2,3", "2 |A|ALA|N|4,5,6"},
       {0, 1}},
      {"text fields before the loop, inside it and after it",
       cif(kColumns,
           {row("N", 1, "1 0 0"), "ATOM 1 N ALA A 1 ? 2 0 0 1 ALA A", ";CB", ";",
            row("C", 2, "3 0 0")},
           "_struct.title\n;A title\nATOM 1 N ALA A 1 ? 9 9 9 1 ALA A N\n;\n",
           "_other.text\n;reading stopped at the end of the loop: never closed\n"),
       {"1 |A|ALA|N|1,0,0", "1 |A|ALA|CB|2,0,0", "2 |A|ALA|C|3,0,0"},
       {0, 2}},
      {"CRLF line ends",
       "data_T\r\nloop_\r\n_atom_site.group_PDB\r\n_atom_site.auth_seq_id\r\n_atom_site.Cartn_x\r\n"
       "_atom_site.Cartn_y\r\n_atom_site.Cartn_z\r\n_atom_site.auth_atom_id\r\n"
       "ATOM 1 1.5 2 3 'O5'\r\nATOM 2 4 5 6.25 N\r\n#\r\n",
       {"1 | ||O5|1.5,2,3", "2 | ||N|4,5,6.25"},
       {0, 1}},
      {"nulls: blank codes, empty names, no position, residue number 0",
       cif(kColumns, {"ATOM 1 ? ? ? ? . 1 ? 3 ? . . ?", "ATOM 1 ? ? ? ? A . 2 3 '?' '.' ' x' '?'"}),
       {"0 | ||"
        "|1,nan,3",
        "0A| |.|?|nan,2,3"},
       {0, 1}},
      {"whole values of any length, converted as atoi and atof",
       cif(kColumns,
           {row("N", 0, "0000000000000000000012.5 -1.234567890123456789 1.5e1"),
            row("N", 0, "abc 12abc +.5"), "ATOM 1 N ALA A 1 ? 1 1 1 0000000000000000000042 ALA A N",
            "ATOM 1 N ALA A 1 ? 1 1 1 '  -7x' ALA A N"}),
       // -1.23456788 is the float nearest to the value, printed to 9 digits.
       {"0 |A|ALA|N|12.5,-1.23456788,15", "0 |A|ALA|N|0,12,0.5", "42 |A|ALA|N|1,1,1",
        "-7 |A|ALA|N|1,1,1"},
       {0, 2, 3}},
      {"residue breaks by number and insertion code only",
       cif(kColumns,
           {row("N", 1, "0 0 0"), row("N", 1, "0 0 0", "?", "ATOM", "GLY"), row("N", 2, "0 0 0"),
            row("N", 2, "0 0 0", "A"), row("N", 2, "0 0 0", "A"), row("N", 1, "0 0 0")}),
       {"1 |A|ALA|N|0,0,0", "1 |A|GLY|N|0,0,0", "2 |A|ALA|N|0,0,0", "2A|A|ALA|N|0,0,0",
        "2A|A|ALA|N|0,0,0", "1 |A|ALA|N|0,0,0"},
       {0, 2, 3, 5}},
      {"the first data block only, other loops and items around it",
       cif(kColumns, {row("N", 1, "1 0 0")}, "loop_\n_x.a\n_x.b\n1 2\n3 4\n_cell.a 5\n",
           "data_SECOND\nloop_\n_atom_site.group_PDB\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
           "_atom_site.Cartn_z\nATOM 1 1 1\n"),
       {"1 |A|ALA|N|1,0,0"},
       {0}},
      {"names in any case",
       "data_t\nLOOP_\n_ATOM_SITE.GROUP_PDB\n_Atom_Site.cartn_X\n_atom_site.CARTN_Y\n"
       "_atom_site.Cartn_Z\n_atom_site.AUTH_SEQ_ID\nATOM 1 2 3 4\n",
       {"4 | ||"
        "|1,2,3"},
       {0}},
      {"an empty loop", cif(kColumns, {}), {}, {0}},
      {"leading blank and comment lines",
       "\n# comment\n   \n\t# another\r\n" + cif(kColumns, {row("N", 1, "1 2 3")}),
       {"1 |A|ALA|N|1,2,3"},
       {0}},
  };
  // The checks do not stop the loop, so one failing case leaves the later ones to run; `what`
  // tells them apart, and the reader's own reason is printed if it refused the file.
  for (const Case& c : cases) {
    const Read r = read_bytes(c.bytes);
    EXPECT_EQ(r.status, ReadStatus::ok) << c.what << ": " << r.detail;
    EXPECT_EQ(keys(r.atoms), c.atoms) << c.what;
    EXPECT_EQ(r.starts, c.starts) << c.what;
  }
}

// Rejected input: the status alone would not show that the right fault was found, so the exact
// reason and the number of surviving records are checked as well.
TEST(cif_reader, malformed_files_are_read_failures_with_a_reason) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string detail;
    std::size_t kept;  // records read before the fault
  };
  // Atom name, residue name and chain are left out, which the reader accepts; the cases below show
  // that it does not accept a missing group_PDB, Cartn_x or Cartn_y.
  const std::vector<std::string> five = {"group_PDB", "auth_seq_id", "Cartn_x", "Cartn_y",
                                         "Cartn_z"};
  const std::vector<Case> cases = {
      {"no loop at all", "data_x\n_cell.length_a 5\n", "no _atom_site loop", 0},
      {"single items are no loop", "data_x\n_atom_site.group_PDB ATOM\n_atom_site.Cartn_x 1\n",
       "no _atom_site loop", 0},
      {"a loop in the second block only", "data_x\n_a.b 1\ndata_y\n" + cif(five, {"ATOM 1 1 2 3"}),
       "no _atom_site loop", 0},
      {"a small-molecule atom loop",
       "data_x\nloop_\n_atom_site_label\n_atom_site_fract_x\nC1 0.5\n", "no _atom_site loop", 0},
      {"no Cartn_y column", cif({"group_PDB", "Cartn_x", "Cartn_z"}, {"ATOM 1 3"}),
       "_atom_site has no Cartn_y column", 0},
      {"no group_PDB column", cif({"Cartn_x", "Cartn_y", "Cartn_z"}, {"1 2 3"}),
       "_atom_site has no group_PDB column", 0},
      {"an empty loop without Cartn_x", cif({"group_PDB", "Cartn_y", "Cartn_z"}, {}),
       "_atom_site has no Cartn_x column", 0},
      {"a row short of values at the end",
       cif(five, {"ATOM 1 1 2 3", "ATOM 2 4 5 6", "ATOM 3 7"}, "", "#\n_next.item 1\n"),
       "_atom_site loop ends inside a row (3 of 5 values, line 11)", 2},
      {"a row short of values at the end of the file", cif(five, {"ATOM 1 1 2 3", "ATOM 2"}),
       "_atom_site loop ends inside a row (2 of 5 values, line 10)", 1},
      // A value missing inside the loop: the second row takes the third's
      // "ATOM" as its z, and the third's group_PDB reads "3". The second row
      // is dropped with the rest; the first stays.
      {"a value missing inside the loop", cif(five, {"ATOM 1 1 2 3", "ATOM 2 4 5", "ATOM 3 7 8 9"}),
       "_atom_site row on line 11 has group_PDB '3': a value is missing or extra before it", 1},
      {"an extra value inside the loop", cif(five, {"ATOM 1 1 2 3", "ATOM 2 4 5 6 7", "ATOM 3 7 8 9"}),
       "_atom_site row on line 10 has group_PDB '7': a value is missing or extra before it", 1},
      {"rows of other groups keep the columns in step",
       cif(five, {"ATOM 1 1 2 3", "HETATM 2 4 5 6", "atom 2 4 5 6", "ATOM 3 7 8"}),
       "_atom_site loop ends inside a row (4 of 5 values, line 12)", 1},
      {"a quote left open in the loop",
       cif(five, {"ATOM 1 1 2 3", "ATOM 2 'x 5 6", "ATOM 3 7 8 9"}),
       "quoted value not closed on line 10", 1},
      {"the file ends inside a quoted value",
       "data_x\nloop_\n_atom_site.group_PDB\n_atom_site.Cartn_x\n"
       "_atom_site.Cartn_y\n_atom_site.Cartn_z\nATOM 1 1 1\nATOM 2 2 '2",
       "quoted value not closed on line 8", 1},
      {"the file ends inside a text field",
       cif(five, {"ATOM 1 1 2 3", "ATOM 2 4 5", ";6", "ATOM 3 7 8 9"}),
       "text field from line 11 not closed", 1},
      {"a quote left open before the loop", cif(five, {"ATOM 1 1 2 3"}, "_struct.title 'open\n"),
       "quoted value not closed on line 3", 0},
  };
  for (const Case& c : cases) {
    const Read r = read_bytes(c.bytes);
    EXPECT_EQ(r.status, ReadStatus::read_failed) << c.what;
    EXPECT_EQ(r.detail, c.detail) << c.what;
    EXPECT_EQ(r.atoms.size(), c.kept) << c.what;
    // Even with no record read, the list of starts holds its first entry, 0, as it does for an
    // empty loop that reads well.
    EXPECT_FALSE(r.starts.empty()) << c.what;
    EXPECT_EQ(r.starts[0], 0) << c.what;
  }
  // The message as the tool prints it.
  TempFile file("data_x\n");
  AtomList atoms;
  ResidueStarts starts;
  // Capturing has to begin before ReadPDB runs, since the message goes to standard output during
  // the call; ReadPDB itself returns only false.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ReadPDB(file.path(), atoms, starts));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            std::string("Error in Reading ") + file.path() + ": no _atom_site loop\n");
}

TEST(cif_reader, a_fault_before_damaged_compressed_data_keeps_its_reason) {
  // The row fault lies in data that inflates cleanly; the damage (a wrong
  // check value in the gzip trailer) comes after it. A block that reads
  // ahead meets the damage before the tokens reach the fault, a block of a
  // few bytes does not; either way the fault is what ended the read. (Once a
  // fuzzer finding: the reason was dropped when the read-ahead had failed.)
  const std::vector<std::string> five = {"group_PDB", "auth_seq_id", "Cartn_x", "Cartn_y",
                                         "Cartn_z"};
  std::vector<std::string> rows = {"ATOM 1 1 2 3", "ATOM 2 4 5", "ATOM 3 7 8 9"};
  // These rows add 200 times 13 bytes, 2600 in all, between the fault and the trailer, so that
  // reading in small blocks reaches the fault well before the damage.
  for (int k = 0; k < 200; ++k) rows.push_back("ATOM 4 1 2 3");
  // Level 0 stores the text uncompressed, so those bytes really do lie between the two in the
  // file; repeated rows would otherwise shrink to almost nothing.
  std::string gz = test::gzip_member(cif(five, rows), 0);
  // The trailer is the last 8 bytes, the CRC-32 and then the length, 4 bytes each, so this is the
  // lowest byte of the CRC. XOR with a nonzero value is certain to change it.
  gz[gz.size() - 8] = static_cast<char>(gz[gz.size() - 8] ^ 0x55);  // the CRC-32
  const TempFile file(gz);
  const std::string reason =
      "_atom_site row on line 11 has group_PDB '3': a value is missing or extra before it";
  for (std::size_t block : {std::size_t{1}, std::size_t{7}, CifTokenizer::kDefaultBlock}) {
    // Opened anew in each pass, so that every block size starts from the first byte of the file.
    ByteSource source;
    ASSERT_TRUE(source.open(file.path()));
    AtomList atoms;
    ResidueStarts starts;
    std::string detail;
    EXPECT_EQ(ReadCifAtoms(source, 1, atoms, starts, &detail, block), ReadStatus::read_failed);
    EXPECT_EQ(detail, reason) << block;
    // Only the first row: the second had taken the third's "ATOM" as its z and went with the
    // fault.
    EXPECT_EQ(atoms.size(), 1u) << block;
  }
  // Cut inside the rows instead, the damage itself ends the read: no reason.
  std::string cut = test::gzip_member(cif(five, {"ATOM 1 1 2 3", "ATOM 2 4 5 6"}));
  // Takes away the 8 trailer bytes and the last 4 of the deflate data, so the compressed stream
  // itself cannot be finished.
  cut.resize(cut.size() - 12);
  const Read r = read_bytes(cut);
  EXPECT_EQ(r.status, ReadStatus::read_failed);
  // An empty reason tells damage in the compressed data from a fault found in the text.
  EXPECT_EQ(r.detail, "");
}

// Returns a temporary: calling c_str() on it is good only within the same full expression, as in
// the direct calls to ReadStructure below. A pointer needed for longer wants a named string, as
// `path` is.
std::string data_path(const char* name) { return std::string(QUELLTOR_TEST_DATA) + "/" + name; }

TEST(cif_reader, block_boundaries_change_nothing_on_a_real_entry) {
  const std::string path = data_path("1ubq.cif");
  AtomList whole_atoms;
  ResidueStarts whole_starts;
  // This read is the reference for the loop below, so the test stops here if it fails; the record
  // count guards against two reads agreeing on too few atoms.
  ASSERT_EQ(ReadStructure(path.c_str(), whole_atoms, whole_starts), ReadStatus::ok);
  ASSERT_EQ(whole_atoms.size(), 602u);  // ATOM rows of 1UBQ
  // With a block of 1, every token longer than a byte is cut at each of its bytes; the other sizes
  // make the cuts fall elsewhere in tokens, quotes and line ends. 4093 is 3 short of 4096, so its
  // boundaries drift against that alignment.
  for (std::size_t block : {1, 2, 3, 5, 64, 4093}) {
    ByteSource source;
    ASSERT_TRUE(source.open(path.c_str()));
    AtomList atoms;
    ResidueStarts starts;
    // The reason may be left out by passing a null pointer.
    ASSERT_EQ(ReadCifAtoms(source, 1, atoms, starts, nullptr, block), ReadStatus::ok);
    EXPECT_EQ(starts, whole_starts) << block;
    EXPECT_EQ(keys(atoms), keys(whole_atoms)) << block;
  }
}

TEST(cif_reader, the_cif_of_an_entry_reads_as_its_pdb_file) {
  // 1UBQ as published in both formats (the PDB file with CRLF line ends);
  // every field agrees, the atom names included, since 1UBQ has no hydrogens.
  AtomList cif_atoms, pdb_atoms;
  ResidueStarts cif_starts, pdb_starts;
  ASSERT_EQ(ReadStructure(data_path("1ubq.cif").c_str(), cif_atoms, cif_starts), ReadStatus::ok);
  ASSERT_EQ(ReadStructure(data_path("1ubq.pdb").c_str(), pdb_atoms, pdb_starts), ReadStatus::ok);
  // The starts are compared besides the atoms, because key shows a residue's number but not where
  // the reader began a new residue.
  EXPECT_EQ(cif_starts, pdb_starts);
  EXPECT_EQ(keys(cif_atoms), keys(pdb_atoms));
}

// A random structure written both ways, with the same texts in both: the
// PDB reader's columns and the CIF reader's values must give the same lists.
TEST(cif_reader, random_structures_read_alike_in_both_formats) {
  // A fixed seed makes the same rounds come back on the next run, so a failure reported with its
  // round number can be repeated.
  std::mt19937 rng(7);
  // No text is longer than 8 characters, the width of a PDB coordinate field; "-999.999" fills it.
  // A longer one would not fit the PDB line, and the two files would no longer hold the same
  // value.
  const std::vector<std::string> numbers = {"1.000", "-0.500", "12.345",  "-999.999",
                                            "0",     "1e2",    "3.14159", "-0",
                                            "7.",    ".25",    "999.9",   "-12.5"};
  // Names of up to three characters, which the PDB reader reads back unchanged.
  const std::vector<std::string> names = {"N", "CA", "C", "O", "CB", "OXT", "O5'", "H"};
  // Used as printf formats, so each needs exactly one %s.
  const std::vector<std::string> quote_forms = {"%s", "'%s'", "\"%s\""};
  for (int round = 0; round < 200; ++round) {
    std::string pdb;
    std::string rows;
    // Numbers start between -5 and 14, so negative ones and zero are met too.
    int seq = static_cast<int>(rng() % 20) - 5;
    // May be 0, which leaves a loop with tags and no rows.
    const int n = static_cast<int>(rng() % 30);
    const char* line_end = rng() % 4 == 0 ? "\r\n" : "\n";
    for (int k = 0; k < n; ++k) {
      // The number moves in only some of the steps and by at most 2, so neighbouring atoms often
      // share it and residues of several atoms arise.
      if (rng() % 3 == 0) seq += static_cast<int>(rng() % 3);
      // The blank at index 0 stands for no insertion code. It is drawn per atom, so a residue can
      // also break where the number stays the same.
      const char icode = " AB"[rng() % 3];
      const bool hetatm = rng() % 8 == 0;
      const std::string& name = names[rng() % names.size()];
      std::string xyz[3];
      for (std::string& v : xyz) v = numbers[rng() % numbers.size()];
      // PDB: the name in columns 13-16 so that it reads back unchanged.
      std::string line = test::atom_line(" " + name, seq, xyz[0].c_str(), xyz[1].c_str(),
                                         xyz[2].c_str(), icode, 'A', "GLY");
      // "HETATM" is as wide as the six columns it replaces, so the fields after it stay in their
      // columns.
      if (hetatm) line.replace(0, 6, "HETATM");
      pdb += line + line_end;
      auto quoted = [&](const std::string& v) {
        if (v.find('\'') != std::string::npos) return v;  // bare, or the quote would close it
        // Room to spare: the longest value has 8 characters, which with two quotes and the final
        // null makes 11.
        char out[64];
        std::snprintf(out, sizeof out, quote_forms[rng() % 3].c_str(), v.c_str());
        return std::string(out);
      };
      // In one row of six a line end takes the place of two separators, spreading that row over
      // three lines. The PDB line is not affected.
      const std::string sep = rng() % 6 == 0 ? line_end : " ";
      // The values follow the order of the tags in cif_text below. A blank insertion code has to
      // be written as ? or ., since an unquoted blank would be no value at all and would shift the
      // rest of the row.
      rows += (hetatm ? "HETATM" : quoted("ATOM")) + sep + quoted(name) + " " + quoted(xyz[0]) +
              sep + xyz[1] + "\t" + quoted(xyz[2]) + " " + quoted(std::to_string(seq)) + " " +
              (icode == ' ' ? std::string(rng() % 2 ? "?" : ".") : quoted(std::string(1, icode))) +
              " A GLY" + line_end;
    }
    // Nine tags, one for each value in a row; a tag added or moved here needs the same change in
    // the rows above.
    const std::string cif_text =
        std::string("data_R") + line_end + "loop_" + line_end + "_atom_site.group_PDB" + line_end +
        "_atom_site.auth_atom_id" + line_end + "_atom_site.Cartn_x" + line_end +
        "_atom_site.Cartn_y" + line_end + "_atom_site.Cartn_z" + line_end +
        "_atom_site.auth_seq_id" + line_end + "_atom_site.pdbx_PDB_ins_code" + line_end +
        "_atom_site.auth_asym_id" + line_end + "_atom_site.auth_comp_id" + line_end + rows;
    const Read from_pdb = read_bytes(pdb);
    const Read from_cif = read_bytes(cif_text);
    // Stops at the first text the reader refuses and prints it whole, since the generated file is
    // not kept anywhere else.
    ASSERT_EQ(from_cif.status, ReadStatus::ok) << from_cif.detail << "\n" << cif_text;
    EXPECT_EQ(from_cif.starts, from_pdb.starts) << "round " << round;
    EXPECT_EQ(keys(from_cif.atoms), keys(from_pdb.atoms)) << "round " << round;
  }
}

}  // namespace
}  // namespace quelltor
