/*
 * Writes small mmCIF texts to temporary files, reads them back and compares records, residue
 * starts, status and reason text with expected ones. The builders cif, row and no_group_cif
 * assemble the texts, read_bytes takes them through ReadStructure, and keys or residues turn the
 * atoms into strings that a failed comparison can print. Table-driven tests cover accepted and
 * refused input; others call ReadCifAtoms with a chosen block size, or set a CIF text against its
 * PDB form. Line numbers in the expected messages depend on the layout that cif produces, so a
 * change there shifts them.
 */
#include "formats/mmcif/cif_reader.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <quelltor/structure/pdb.hpp>

#include "formats/mmcif/polymer_entities.hpp"
#include "support/gzip_member.hpp"
#include "support/test_support.hpp"

namespace quelltor {
namespace {

using test::TempFile;

// What one read leaves behind, kept together so that a test can look at the records even when the
// read failed. status has no initial value; read_bytes sets it.
struct Read {
  ReadStatus status;
  std::string detail;
  AtomList atoms;
  ResidueStarts starts;
};

// ReadStructure takes a path, so the bytes go through a temporary file. No format is passed: the
// random test at the end hands PDB text to this same function.
Read read_bytes(const std::string& bytes) {
  TempFile file(bytes);
  Read r;
  r.status = ReadStructure(file.path(), r.atoms, r.starts, &r.detail);
  return r;
}

// Every field of an atom in one string: "resSeq iCode|chain|resName|atomName|x,y,z".
std::string key(const ResUnit& a) {
  char xyz[96];
  // Nine significant digits tell any two different floats apart, so equal strings mean equal
  // coordinates. Comparing text also lets nan match nan, which == on floats would not, and keeps
  // -0 apart from 0.
  std::snprintf(xyz, sizeof xyz, "%.9g,%.9g,%.9g", a.coord[0], a.coord[1], a.coord[2]);
  // A blank insertion code or chain shows as a space, so residue 10 of chain A without a code
  // begins "10 |A|", and a record with neither code nor chain begins "7 | |".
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

// Fourteen columns, with both the label and the author form of atom name, residue name, chain and
// sequence number. The order must match what row writes, since values are assigned to columns by
// position.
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
  // row("N", 10, "1 2 3") gives "ATOM 1 LN LAB Z 999 ? 1 2 3 10 ALA A N": fourteen values, as xyz
  // supplies three of them. An xyz with another count would shift the later columns. If a label
  // column were read by mistake, LN, LAB, Z or 999 would turn up in the key.
  return group + " 1 L" + name + " LAB Z 999 " + icode + " " + xyz + " " + std::to_string(seq) +
         " " + comp + " A " + name;
}

// Input that must be accepted with status ok. Each case checks the atoms through their keys and,
// separately, where the residues start, since a wrong residue break would not show in the atoms
// themselves.
TEST(cif_reader, maps_rows_to_records) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> atoms;
    ResidueStarts starts;
  };
  // starts holds the index of the first atom of each residue: atoms in residues 10, 10, 11 give
  // {0, 2}. An empty loop still gives {0}. In the nulls case a bare ? or . is a null, so a
  // coordinate becomes nan and a name empty, while the quoted '?' and '.' are ordinary text and
  // come back as names. The quoted chain ' x' yields its first character, a blank. Both rows there
  // have residue number 0, and the insertion code A alone makes the second start a new residue.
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
  for (const Case& c : cases) {
    const Read r = read_bytes(c.bytes);
    // The reason text is printed on a mismatch, since the status alone would not say which value
    // the reader stopped at.
    EXPECT_EQ(r.status, ReadStatus::ok) << c.what << ": " << r.detail;
    EXPECT_EQ(keys(r.atoms), c.atoms) << c.what;
    EXPECT_EQ(r.starts, c.starts) << c.what;
  }
}

// "seq resName" of every atom read.
std::vector<std::string> residues(const AtomList& atoms) {
  // The residue number is the row's position in the tests that use no_group_rows, so this short
  // form shows which rows were taken as well as what they were named.
  std::vector<std::string> out;
  for (const ResUnit& a : atoms) out.push_back(std::to_string(a.resSeq) + " " + a.resName);
  return out;
}

// A loop without group_PDB, in the columns gemmi writes that matter here:
// the residue only in label_comp_id, the entity in label_entity_id.
const std::vector<std::string> kNoGroupColumns = {
    "id",      "label_atom_id", "label_comp_id", "label_entity_id", "Cartn_x",
    "Cartn_y", "Cartn_z",       "auth_seq_id",   "auth_asym_id"};

// Rows for kNoGroupColumns from "COMP/ENTITY" words, numbered 1, 2, ...
std::vector<std::string> no_group_rows(const std::string& words) {
  // "ALA/1 HOH/3" becomes "1 CA ALA 1 1 0 0 1 A" and "2 CA HOH 3 2 0 0 2 A". Words must be parted
  // by exactly one blank and each must hold a slash; an empty string gives no rows.
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (start < words.size()) {
    std::size_t end = words.find(' ', start);
    // The last word has no blank after it, so it ends at the end of the string; start then moves
    // one past the size and the loop stops.
    if (end == std::string::npos) end = words.size();
    const std::string word = words.substr(start, end - start);
    const std::size_t slash = word.find('/');
    const std::string seq = std::to_string(rows.size() + 1);
    // The running number serves as id, Cartn_x and auth_seq_id. The atom name is CA throughout,
    // even for water, because here only residue and entity are meant to decide whether a row is
    // read.
    rows.push_back(seq + " CA " + word.substr(0, slash) + " " + word.substr(slash + 1) + " " + seq +
                   " 0 0 " + seq + " A");
    start = end + 1;
  }
  return rows;
}

// `before` is where a test puts the _entity category: the reader uses what it has met by the time
// it reaches the atom loop, and a case below shows that an _entity loop in `after` has no effect.
std::string no_group_cif(const std::string& before, const std::string& words,
                         const std::string& after = "") {
  return cif(kNoGroupColumns, no_group_rows(words), before, after);
}

// These names decide which rows count as ATOM rows when group_PDB is absent. Among the near
// misses, "\xc1LA" is ALA with the top bit of its first byte set, and "AL\x01" ends in a byte that
// equals 'A' in its low five bits. A comparison that folds case or packs letters by dropping bits
// would wrongly take them for ALA.
TEST(cif_reader, standard_residues_as_the_pdb_format_names_them) {
  for (const char* name :
       {"ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "ILE", "LEU", "LYS",
        "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL", "SEC", "PYL", "UNK", "A",
        "C",   "G",   "U",   "I",   "N",   "DA",  "DC",  "DG",  "DT",  "DI",  "DN"})
    EXPECT_TRUE(IsStandardResidue(name)) << name;
  // label_comp_id is a case-insensitive code.
  for (const char* name : {"ala", "Ala", "pyl", "dT", "da", "u"})
    EXPECT_TRUE(IsStandardResidue(name)) << name;
  // Modified residues, ligands, water, thymine without its D, and near misses.
  for (const char* name : {"MSE", "CSO", "SEP", "HOH", "NAG", "ZN", "T", "DU", "t", "ALA ", " A",
                           "ALAA", "D", "DAA", "", "X", "UNL", "AL\x01", "\xc1LA"})
    EXPECT_FALSE(IsStandardResidue(name)) << name;
}

// Without group_PDB a row is read when its residue is a standard one and its entity, where known,
// is a polymer; both conditions must hold. The residue number in each expected string is the input
// row's number, so gaps show which rows were left out.
TEST(cif_reader, rows_without_group_pdb_are_atom_rows_for_standard_polymer_residues) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> read;  // "seq resName"
  };
  // Entity 1 is the one polymer here. Cases that use this text can thus tell a row refused for its
  // entity from one refused for its residue: NAG/2 fails on both, MSE/1 on the residue alone,
  // ALA/4 on the entity alone.
  const std::string entities =
      "loop_\n_entity.id\n_entity.type\n1 polymer\n2 non-polymer\n3 water\n";
  // Exactly the longest id that is kept. The case below also asks for the same id one byte shorter
  // and one byte longer, and neither may match, so ids must be compared whole and not by a prefix.
  const std::string long_id(64, 'p');
  // In "ALA/4 ALA/1 ALA/? ALA/. HOH/." entity 4 is not listed, so row 1 is dropped; row 2 is a
  // listed polymer; rows 3 and 4 have a null entity and go by residue, which keeps them; row 5 has
  // a null entity too, but water is not a standard residue. The result is rows 2, 3 and 4. When
  // there is no usable _entity information at all, an entity id such as 9 does not exclude a row.
  const std::vector<Case> cases = {
      {"water and a ligand are no ATOM rows",
       no_group_cif(entities, "ALA/1 HOH/3 NAG/2 GLY/1"),
       {"1 ALA", "4 GLY"}},
      {"a modified residue inside a polymer is none either",
       no_group_cif(entities, "ALA/1 MSE/1 CSO/1 SEC/1 PYL/1 UNK/1"),
       {"1 ALA", "4 SEC", "5 PYL", "6 UNK"}},
      {"nucleotides",
       no_group_cif(entities, "DA/1 DT/1 A/1 U/1 N/1 DN/1 T/1 DU/1 PSU/1"),
       {"1 DA", "2 DT", "3 A", "4 U", "5 N", "6 DN"}},
      {"no _entity category: every residue but water is a polymer's",
       no_group_cif("", "ALA/1 HOH/7 WAT/7 DOD/7 MSE/7 GLY/9"),
       {"1 ALA", "6 GLY"}},
      {"an entity that _entity does not list is no polymer; a row without one goes by residue",
       no_group_cif(entities, "ALA/4 ALA/1 ALA/? ALA/. HOH/."),
       {"2 ALA", "3 ALA", "4 ALA"}},
      {"_entity as single items",
       no_group_cif("_entity.id 1\n_entity.type polymer\n", "ALA/1 ALA/2"),
       {"1 ALA"}},
      {"single items in the other order, among others",
       no_group_cif("_entity.type polymer\n_entity.pdbx_description 'x y'\n_cell.a 5\n"
                    "_entity.id A\n",
                    "ALA/A ALA/1"),
       {"1 ALA"}},
      {"a single item that is no polymer",
       no_group_cif("_entity.id 1\n_entity.type non-polymer\n", "ALA/1"),
       {}},
      {"the loop among other columns, with quotes, text fields and any case of polymer",
       no_group_cif("loop_\n_entity.pdbx_description\n_entity.type\n_entity.src_method\n"
                    "_entity.id\n;long\ntext\n;\npolymer man 'x1'\n'no polymer' non-polymer "
                    "syn \"C\"\nx Polymer nat polymer\n",
                    "ALA/x1 ALA/C ALA/polymer"),
       {"1 ALA", "3 ALA"}},
      {"names in any case",
       no_group_cif("LOOP_\n_ENTITY.ID\n_Entity.Type\n7 POLYMER\n", "ALA/7 ALA/8"),
       {"1 ALA"}},
      {"a null type is no polymer",
       no_group_cif("loop_\n_entity.id\n_entity.type\n1 ?\n2 .\n3 polymer\n", "ALA/1 ALA/2 ALA/3"),
       {"3 ALA"}},
      {"an _entity loop without types tells nothing",
       no_group_cif("loop_\n_entity.id\n_entity.pdbx_description\n1 x\n", "ALA/1 HOH/1 ALA/9"),
       {"1 ALA", "3 ALA"}},
      {"_entity_poly is another category",
       no_group_cif("_entity_poly.entity_id 1\n_entity_poly.type polymer\n", "ALA/2"),
       {"1 ALA"}},
      {"_entity after the loop is not read",
       no_group_cif("", "ALA/1", "loop_\n_entity.id\n_entity.type\n1 water\n"),
       {"1 ALA"}},
      {"ids of up to 64 bytes; a longer one of a non-polymer costs nothing",
       no_group_cif("loop_\n_entity.id\n_entity.type\n" + long_id + " polymer\n" +
                        std::string(300, 'n') + " non-polymer\n",
                    "ALA/" + long_id + " ALA/" + long_id.substr(1) + " ALA/" + long_id + "q ALA/" +
                        std::string(300, 'n')),
       {"1 ALA"}},
      {"rows across lines, taken value by value",
       cif(kNoGroupColumns,
           {"1 CA ALA 1 1 0", "0 1 A 2 CA HOH 3 2 0 0 2 A 3", "CA", "GLY 1 3 0 0 3 A"}, entities),
       {"1 ALA", "3 GLY"}},
      {"label_comp_id decides, auth_comp_id names",
       cif({"label_comp_id", "auth_comp_id", "Cartn_x", "Cartn_y", "Cartn_z", "auth_seq_id"},
           {"MSE MET 0 0 0 1", "ALA XYZ 0 0 0 2", "HOH ALA 0 0 0 3"}),
       {"2 XYZ"}},
      {"auth_comp_id decides without label_comp_id, on a line or across lines",
       cif({"auth_comp_id", "Cartn_x", "Cartn_y", "Cartn_z", "auth_seq_id"},
           {"HOH 0 0 0 1", "GLY 0 0 0 2", "GLY 0", "0 0 3", "MSE 0", "0 0 4"}),
       {"2 GLY", "3 GLY"}},
      {"no residue names: no ATOM row", cif({"Cartn_x", "Cartn_y", "Cartn_z"}, {"1 2 3"}), {}},
      {"with group_PDB its value decides, whatever entity and residue",
       cif({"group_PDB", "label_comp_id", "label_entity_id", "Cartn_x", "Cartn_y", "Cartn_z",
            "auth_seq_id"},
           {"ATOM HOH 3 0 0 0 1", "HETATM ALA 1 0 0 0 2", "ATOM MSE 1 0 0 0 3"}, entities),
       {"1 HOH", "3 MSE"}},
  };
  for (const Case& c : cases) {
    const Read r = read_bytes(c.bytes);
    EXPECT_EQ(r.status, ReadStatus::ok) << c.what << ": " << r.detail;
    EXPECT_EQ(residues(r.atoms), c.read) << c.what;
  }
}

// Refused input must give read_failed, the exact reason and the records that can still be relied
// on. The reason is compared as a whole string, so rewording a message in the reader needs the
// same change here.
TEST(cif_reader, malformed_files_are_read_failures_with_a_reason) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string detail;
    std::size_t kept;  // records read before the fault
  };
  // A small set of columns with group_PDB first. A slip by one value then puts a number where ATOM
  // or HETATM is expected, and the reader notices at that row instead of at the end of the loop.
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
      {"no Cartn_y column, without group_PDB either",
       cif({"label_comp_id", "Cartn_x", "Cartn_z"}, {"ALA 1 3"}),
       "_atom_site has no Cartn_y column", 0},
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
      {"an extra value inside the loop",
       cif(five, {"ATOM 1 1 2 3", "ATOM 2 4 5 6 7", "ATOM 3 7 8 9"}),
       "_atom_site row on line 10 has group_PDB '7': a value is missing or extra before it", 1},
      {"rows of other groups keep the columns in step",
       cif(five, {"ATOM 1 1 2 3", "HETATM 2 4 5 6", "atom 2 4 5 6", "ATOM 3 7 8"}),
       "_atom_site loop ends inside a row (4 of 5 values, line 12)", 1},
      // Without group_PDB only the count at the loop's end shows a slip; the
      // rows kept are those before the first row that begins on the line
      // where the row before it ended (the rows 13 on hold 9 values each).
      {"without group_PDB, a row short of values at the end",
       cif(kNoGroupColumns,
           {no_group_rows("ALA/1 ALA/1")[0], no_group_rows("ALA/1 ALA/1")[1], "3 CA ALA 1"}),
       "_atom_site loop ends inside a row (4 of 9 values, line 15)", 2},
      {"without group_PDB, a value missing inside the loop: row 2 takes one of row 3's",
       cif(kNoGroupColumns, {"1 CA ALA 1 1 0 0 1 A", "2 CA ALA 1 2 0 2 A", "3 CA ALA 1 3 0 0 3 A",
                             "4 CA ALA 1 4 0 0 4 A"}),
       "_atom_site loop ends inside a row (8 of 9 values, line 16)", 1},
      {"without group_PDB, an extra value inside the loop",
       cif(kNoGroupColumns, {"1 CA ALA 1 1 0 0 1 A", "2 CA ALA 1 2 0 0 2 A x",
                             "3 CA ALA 1 3 0 0 3 A", "4 CA ALA 1 4 0 0 4 A"}),
       "_atom_site loop ends inside a row (1 of 9 values, line 16)", 1},
      {"without group_PDB, a slip in a water row: the ATOM row before it is sure",
       cif(kNoGroupColumns, {"1 CA ALA 1 1 0 0 1 A", "2 CA ALA 1 2 0 0 2 A", "3 O HOH 3 3 0 3 A",
                             "4 CA ALA 1 4 0 0 4 A"}),
       "_atom_site loop ends inside a row (8 of 9 values, line 16)", 2},
      {"without group_PDB, rows that share a line are not sure",
       cif(kNoGroupColumns, {"1 CA ALA 1 1 0 0 1 A 2 CA ALA 1 2 0 0 2 A", "3 CA ALA 1 3 0 0 3",
                             "4 CA ALA 1 4 0 0 4 A"}),
       "_atom_site loop ends inside a row (8 of 9 values, line 15)", 0},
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
    // For the rows-of-other-groups case this is 1, although three complete rows precede the short
    // one: HETATM and lower-case atom rows use up their values but give no record.
    EXPECT_EQ(r.atoms.size(), c.kept) << c.what;
    // A failed read still leaves the starts list with its leading 0, even when no record was kept,
    // so callers can rely on the first entry.
    EXPECT_FALSE(r.starts.empty()) << c.what;
    EXPECT_EQ(r.starts[0], 0) << c.what;
  }
  // The message as the tool prints it.
  TempFile file("data_x\n");
  AtomList atoms;
  ResidueStarts starts;
  // Capture has to begin before ReadPDB, which prints its message to standard output;
  // GetCapturedStdout below ends the capture and returns the text.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ReadPDB(file.path(), atoms, starts));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            std::string("Error in Reading ") + file.path() + ": no _atom_site loop\n");
}

// The reader keeps a bounded number of polymer ids of bounded length. Both limits are tried one
// step beyond, and the count also exactly at its limit.
TEST(cif_reader, what_is_kept_of_entity_stays_bounded) {
  // One polymer more than are kept, or one id a byte longer: without
  // group_PDB a row's entity could then be a polymer not kept, and the read
  // says so; with group_PDB, or without entities in the loop, they are not
  // needed.
  std::string many = "loop_\n_entity.id\n_entity.type\n";
  // The <= is deliberate: ids e0 to e16384 make 16385 polymers, one more than kMaxIds.
  for (std::size_t k = 0; k <= PolymerEntities::kMaxIds; ++k)
    many += "e" + std::to_string(k) + " polymer\n";
  const std::string long_one = "_entity.id " + std::string(PolymerEntities::kMaxIdSize + 1, 'p') +
                               "\n_entity.type polymer\n";
  // The limits are written out as 16384 and 64 here, so a change to kMaxIds or kMaxIdSize must be
  // carried into this text.
  const std::string reason =
      "_atom_site has no group_PDB column, and _entity more polymer entities than are kept (16384, "
      "with ids of at most 64 bytes)";
  for (const std::string& entities : {many, long_one}) {
    // In the first text e1 is among the earliest ids, yet the read is still refused: once a
    // polymer has gone unrecorded, a row whose entity is not found could belong to it, so leaving
    // such rows out would lose atoms silently.
    const Read without_group = read_bytes(no_group_cif(entities, "ALA/e1"));
    EXPECT_EQ(without_group.status, ReadStatus::read_failed);
    EXPECT_EQ(without_group.detail, reason);
    EXPECT_TRUE(without_group.atoms.empty());
    const Read with_group = read_bytes(cif(kColumns, {row("N", 1, "1 2 3")}, entities));
    EXPECT_EQ(with_group.status, ReadStatus::ok) << with_group.detail;
    EXPECT_EQ(with_group.atoms.size(), 1u);
    // With no label_entity_id column there is nothing to look up, so the residue name decides
    // alone: ALA is read, HOH is not, which leaves one atom.
    const Read no_entity_column = read_bytes(cif({"label_comp_id", "Cartn_x", "Cartn_y", "Cartn_z"},
                                                 {"ALA 1 2 3", "HOH 1 2 3"}, entities));
    EXPECT_EQ(no_entity_column.status, ReadStatus::ok) << no_entity_column.detail;
    EXPECT_EQ(no_entity_column.atoms.size(), 1u);
  }
  // The last polymer within the bound is still found.
  std::string full = "loop_\n_entity.id\n_entity.type\n";
  // One fewer than above: e0 to e16383 fill the limit exactly and the read must succeed.
  for (std::size_t k = 0; k < PolymerEntities::kMaxIds; ++k)
    full += "e" + std::to_string(k) + " polymer\n";
  // e16383 is the last id stored and must be found; e16384 is not listed, so its row is skipped
  // without an error.
  const Read r = read_bytes(no_group_cif(full, "ALA/e16383 ALA/e16384"));
  EXPECT_EQ(r.status, ReadStatus::ok) << r.detail;
  EXPECT_EQ(residues(r.atoms), std::vector<std::string>{"1 ALA"});
}

// The rows hold 7 + 7 + 8 + 7 + 7 = 36 values, five rows of seven and one left over. Row 4 is read
// as "ALA ALA ALA 4 0 0 4", so its model number would be 4, and row 5 as "2 ALA ALA 5 0 0 5";
// label_comp_id is still ALA in both, which is why they count as ATOM rows at first.
TEST(cif_reader, rows_taken_back_after_a_slip_take_their_models_and_residues_along) {
  // Row 3 (model 2) has a value too many. Every row names its residue twice,
  // so the rows after it, read one column off, are still ATOM rows and are
  // kept until the end shows the slip; then rows 3 on are taken back.
  const TempFile file(cif({"auth_comp_id", "label_comp_id", "Cartn_x", "Cartn_y", "Cartn_z",
                           "auth_seq_id", "pdbx_PDB_model_num"},
                          {"ALA ALA 1 0 0 1 1", "ALA ALA 2 0 0 2 1", "ALA ALA 3 0 0 3 2 ALA",
                           "ALA ALA 4 0 0 4 2", "ALA ALA 5 0 0 5 3"}));
  AtomList atoms;
  ResidueStarts starts;
  ModelRuns runs;
  std::string detail;
  EXPECT_EQ(ReadStructure(file.path(), atoms, starts, &detail, &runs), ReadStatus::read_failed);
  EXPECT_EQ(detail, "_atom_site loop ends inside a row (1 of 7 values, line 15)");
  EXPECT_EQ(residues(atoms), (std::vector<std::string>{"1 ALA", "2 ALA"}));
  // Only the starts of rows 1 and 2 may remain. An entry left over from a removed row would point
  // past the end of the atoms.
  EXPECT_EQ(starts, (ResidueStarts{0, 1}));
  // The removed rows had opened runs for later models. Had those runs stayed, the list would name
  // models that have no atoms left.
  EXPECT_TRUE(runs.empty());  // both in model 1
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
  // The extra rows put distance between the row fault and the trailer, so that a read in blocks of
  // 1 or 7 bytes reports the fault long before it gets to the damage.
  for (int k = 0; k < 200; ++k) rows.push_back("ATOM 4 1 2 3");
  // Level 0 stores the text uncompressed, so the member is at least as long as the text itself.
  std::string gz = test::gzip_member(cif(five, rows), 0);
  // A gzip member ends with four bytes of CRC-32 and four of length, so size - 8 is the first byte
  // of the check value. The XOR with a nonzero value is certain to change it, while the length
  // stays right.
  gz[gz.size() - 8] = static_cast<char>(gz[gz.size() - 8] ^ 0x55);  // the CRC-32
  const TempFile file(gz);
  const std::string reason =
      "_atom_site row on line 11 has group_PDB '3': a value is missing or extra before it";
  for (std::size_t block : {std::size_t{1}, std::size_t{7}, CifTokenizer::kDefaultBlock}) {
    // Reading uses up the source, so each block size opens the file anew.
    ByteSource source;
    ASSERT_TRUE(source.open(file.path()));
    AtomList atoms;
    ResidueStarts starts;
    std::string detail;
    EXPECT_EQ(ReadCifAtoms(source, 1, atoms, starts, &detail, block), ReadStatus::read_failed);
    EXPECT_EQ(detail, reason) << block;
    EXPECT_EQ(atoms.size(), 1u) << block;
  }
  // Cut inside the rows instead, the damage itself ends the read: no reason.
  std::string cut = test::gzip_member(cif(five, {"ATOM 1 1 2 3", "ATOM 2 4 5 6"}));
  // Twelve bytes are the eight of the trailer and the last four of the compressed data, so the
  // stream itself is cut short and not just its check value.
  cut.resize(cut.size() - 12);
  const Read r = read_bytes(cut);
  EXPECT_EQ(r.status, ReadStatus::read_failed);
  // An empty reason tells a failure of the input itself from a fault in the CIF text, which is
  // always given one in the table above.
  EXPECT_EQ(r.detail, "");
}

std::string data_path(const char* name) { return std::string(QUELLTOR_TEST_DATA) + "/" + name; }

// Tokens, quotes and line ends fall across block boundaries at different places for each size, and
// with blocks of one byte every token longer than a byte is split. The default read through
// ReadStructure is the reference, and its atom count is checked first so that two equally short
// reads cannot pass.
TEST(cif_reader, block_boundaries_change_nothing_on_a_real_entry) {
  // 1UBQ from the archive, and 1BC8 as gemmi writes it (without group_PDB,
  // gzip-compressed): ATOM rows of the PDB files.
  const std::pair<const char*, std::size_t> entries[] = {{"1ubq.cif", 602},
                                                         {"1bc8_gemmi.cif.gz", 1194}};
  for (const auto& [name, atom_count] : entries) {
    const std::string path = data_path(name);
    AtomList whole_atoms;
    ResidueStarts whole_starts;
    ASSERT_EQ(ReadStructure(path.c_str(), whole_atoms, whole_starts), ReadStatus::ok) << name;
    ASSERT_EQ(whole_atoms.size(), atom_count) << name;
    // 4093 lies just below 4096, so its boundaries drift against those of power-of-two buffers.
    for (std::size_t block : {1, 2, 3, 5, 64, 4093}) {
      ByteSource source;
      ASSERT_TRUE(source.open(path.c_str()));
      AtomList atoms;
      ResidueStarts starts;
      // The detail pointer may be null when the caller does not want a reason.
      ASSERT_EQ(ReadCifAtoms(source, 1, atoms, starts, nullptr, block), ReadStatus::ok) << name;
      EXPECT_EQ(starts, whole_starts) << name << " " << block;
      EXPECT_EQ(keys(atoms), keys(whole_atoms)) << name << " " << block;
    }
  }
}

// The PDB reader acts as an independent reference here: residue starts, keys and model runs must
// all agree, so a mistake would have to be made alike in both readers to go unnoticed.
TEST(cif_reader, the_cif_of_an_entry_reads_as_its_pdb_file) {
  // 1UBQ as published in both formats (the PDB file with CRLF line ends), and
  // 1A8O and 1BC8 converted by gemmi, which writes no group_PDB: every field
  // agrees, the atom names included, since none of them has hydrogens.
  const std::pair<const char*, const char*> pairs[] = {{"1ubq.cif", "1ubq.pdb"},
                                                       {"1a8o_gemmi.cif.gz", "1a8o.pdb"},
                                                       {"1bc8_gemmi.cif.gz", "1bc8.pdb"}};
  for (const auto& [cif_name, pdb_name] : pairs) {
    AtomList cif_atoms, pdb_atoms;
    ResidueStarts cif_starts, pdb_starts;
    ModelRuns cif_models, pdb_models;
    ASSERT_EQ(
        ReadStructure(data_path(cif_name).c_str(), cif_atoms, cif_starts, nullptr, &cif_models),
        ReadStatus::ok)
        << cif_name;
    ASSERT_EQ(
        ReadStructure(data_path(pdb_name).c_str(), pdb_atoms, pdb_starts, nullptr, &pdb_models),
        ReadStatus::ok)
        << pdb_name;
    EXPECT_EQ(cif_starts, pdb_starts) << cif_name;
    EXPECT_EQ(keys(cif_atoms), keys(pdb_atoms)) << cif_name;
    EXPECT_EQ(cif_models, pdb_models) << cif_name;
  }
}

// A random structure written both ways, with the same texts in both: the
// PDB reader's columns and the CIF reader's values must give the same lists.
TEST(cif_reader, random_structures_read_alike_in_both_formats) {
  // A constant seed makes a failing round come up again on the next run, and the round number in
  // the messages identifies it.
  std::mt19937 rng(7);
  // Each text has at most eight characters, the width of a PDB coordinate field. Exponents, a bare
  // point at either end and -0 are included because both readers must convert them alike.
  const std::vector<std::string> numbers = {"1.000", "-0.500", "12.345",  "-999.999",
                                            "0",     "1e2",    "3.14159", "-0",
                                            "7.",    ".25",    "999.9",   "-12.5"};
  // Names of up to three characters, which the PDB reader reads back unchanged.
  const std::vector<std::string> names = {"N", "CA", "C", "O", "CB", "OXT", "O5'", "H"};
  // Used as printf formats, so each must hold exactly one %s.
  const std::vector<std::string> quote_forms = {"%s", "'%s'", "\"%s\""};
  for (int round = 0; round < 200; ++round) {
    std::string pdb;
    std::string rows;
    // Starts between -5 and 14, so negative residue numbers and 0 occur.
    int seq = static_cast<int>(rng() % 20) - 5;
    // May be 0: the PDB text is then empty and the CIF loop has no rows, and both must give the
    // same lists.
    const int n = static_cast<int>(rng() % 30);
    const char* line_end = rng() % 4 == 0 ? "\r\n" : "\n";
    for (int k = 0; k < n; ++k) {
      // The number changes in about two rows of nine, as a step of 0 is possible too. Since the
      // insertion code is drawn anew for each atom, breaks also arise within one number.
      if (rng() % 3 == 0) seq += static_cast<int>(rng() % 3);
      const char icode = " AB"[rng() % 3];
      const bool hetatm = rng() % 8 == 0;
      const std::string& name = names[rng() % names.size()];
      std::string xyz[3];
      for (std::string& v : xyz) v = numbers[rng() % numbers.size()];
      // PDB: the name in columns 13-16 so that it reads back unchanged.
      std::string line = test::atom_line(" " + name, seq, xyz[0].c_str(), xyz[1].c_str(),
                                         xyz[2].c_str(), icode, 'A', "GLY");
      // HETATM fills the six columns of the record name, so the replacement keeps every later
      // column in place. Both readers must leave the record out.
      if (hetatm) line.replace(0, 6, "HETATM");
      pdb += line + line_end;
      // Picks bare, single-quoted or double-quoted form at random; the reader must return the same
      // value for all three, for numbers as well as names.
      auto quoted = [&](const std::string& v) {
        if (v.find('\'') != std::string::npos) return v;  // bare, or the quote would close it
        char out[64];
        std::snprintf(out, sizeof out, quote_forms[rng() % 3].c_str(), v.c_str());
        return std::string(out);
      };
      // In about one row of six this is a line end. It is used twice, after the group and after x,
      // so such a row covers three lines.
      const std::string sep = rng() % 6 == 0 ? line_end : " ";
      // The values must come in the order of the tags below. A blank insertion code has to be
      // written as ? or ., since an actual blank would merely separate values and move the rest
      // one column forward.
      rows += (hetatm ? "HETATM" : quoted("ATOM")) + sep + quoted(name) + " " + quoted(xyz[0]) +
              sep + xyz[1] + "\t" + quoted(xyz[2]) + " " + quoted(std::to_string(seq)) + " " +
              (icode == ' ' ? std::string(rng() % 2 ? "?" : ".") : quoted(std::string(1, icode))) +
              " A GLY" + line_end;
    }
    const std::string cif_text =
        std::string("data_R") + line_end + "loop_" + line_end + "_atom_site.group_PDB" + line_end +
        "_atom_site.auth_atom_id" + line_end + "_atom_site.Cartn_x" + line_end +
        "_atom_site.Cartn_y" + line_end + "_atom_site.Cartn_z" + line_end +
        "_atom_site.auth_seq_id" + line_end + "_atom_site.pdbx_PDB_ins_code" + line_end +
        "_atom_site.auth_asym_id" + line_end + "_atom_site.auth_comp_id" + line_end + rows;
    const Read from_pdb = read_bytes(pdb);
    const Read from_cif = read_bytes(cif_text);
    // Stops the test at the first CIF text that is refused and prints all of it, so that the case
    // can be repeated by hand; comparing lists after a failed read would add only noise.
    ASSERT_EQ(from_cif.status, ReadStatus::ok) << from_cif.detail << "\n" << cif_text;
    EXPECT_EQ(from_cif.starts, from_pdb.starts) << "round " << round;
    EXPECT_EQ(keys(from_cif.atoms), keys(from_pdb.atoms)) << "round " << round;
  }
}

}  // namespace
}  // namespace quelltor
