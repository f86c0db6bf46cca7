#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <quelltor/analysis.hpp>

#include "support/test_support.hpp"

namespace quelltor {
namespace {

std::string worked_example() {
  std::ifstream in(QUELLTOR_TEST_DATA "/worked_example.pdb");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string printed(const char* format, double value) {
  char out[64];
  std::snprintf(out, sizeof out, format, value);
  return out;
}

// The worked example's one bond: donor 2 (N at the origin, H at (0, -1, 0)),
// acceptor 0 (O at (0, -3, 0), C at (1.5, -2.7, 0)): a straight N-H...O.
TEST(annotated_bond, worked_example_by_hand) {
  test::TempFile file(worked_example());
  const Analysis a = AnalyzeFile(file.path());
  ASSERT_TRUE(a.ok());
  ASSERT_EQ(a.bonds.size(), 1u);
  const AnnotatedBond b = a.annotate(a.bonds[0]);
  EXPECT_EQ(b.bond.donor, 2);
  EXPECT_EQ(b.bond.acceptor, 0);
  EXPECT_EQ(b.h_o, 2.0f);
  EXPECT_EQ(b.n_o, 3.0f);
  // acosf(-1) is pi rounded up to float, so the angle is a hair above 180.
  EXPECT_GT(b.angle, 180.0);
  EXPECT_LT(b.angle, 180.00001);
  EXPECT_EQ(printed("%.2f", b.angle), "180.00");
  // 27.888 (1/3 + 1/r(CH) - 1/2 - 1/r(CN)) with r(CH) = |(1.5, -1.7)| and
  // r(CN) = |(1.5, -2.7)|, -2.7 read as the float -2.70000005.
  EXPECT_NEAR(b.energy, -1.3762039718991244, 1e-12);
  EXPECT_EQ(printed("%.2f", b.energy), "-1.38");
  EXPECT_EQ(b.donor_atom->atomName, "N");
  EXPECT_EQ(b.donor_atom->resSeq, 9);
  EXPECT_EQ(b.acceptor_atom->atomName, "O");
  EXPECT_EQ(b.acceptor_atom->resSeq, 7);
  EXPECT_EQ(b.donor_model, 1);
  EXPECT_EQ(b.acceptor_model, 1);
}

// The identities come from the atoms actually used, whatever their names,
// and the model from the MODEL record before them.
TEST(annotated_bond, identities_of_the_atoms_used) {
  std::string text = worked_example();
  text.replace(text.find("REMARK"), 6, "MODEL        4\nREMARK");
  text.replace(text.find(" O   ALA A   7 "), 15, " OXT ALA B   7A");
  for (std::size_t at = text.find(" ALA A   "); at != std::string::npos;
       at = text.find(" ALA A   "))
    text[at + 5] = 'B';
  test::TempFile file(text);
  const Analysis a = AnalyzeFile(file.path());
  ASSERT_EQ(a.bonds.size(), 1u);
  const AnnotatedBond b = a.annotate(a.bonds[0]);
  EXPECT_EQ(b.acceptor_atom->atomName, "OXT");
  EXPECT_EQ(b.acceptor_atom->iCode, 'A');
  EXPECT_EQ(b.acceptor_atom->chainID, 'B');
  EXPECT_EQ(b.donor_atom->chainID, 'B');
  EXPECT_EQ(b.donor_atom->iCode, ' ');
  EXPECT_EQ(b.donor_atom->resName, "ALA");
  EXPECT_EQ(b.donor_model, 4);
  EXPECT_EQ(b.acceptor_model, 4);
}

// Equal as numbers, or both not a number.
bool same(double expected, double got) {
  return expected == got || (std::isnan(expected) && std::isnan(got));
}

// Every bond of the fixtures against tools/bond_model.py's exact model
// (rational arithmetic for the float distances, the C library's acosf,
// Python's doubles for the energy), bit for bit.
TEST(annotated_bond, numbers_bit_for_bit_as_the_exact_model_gives_them) {
  std::ifstream table(QUELLTOR_TEST_DATA "/annotated_exact.txt");
  ASSERT_TRUE(table) << "annotated_exact.txt";
  std::map<std::string, std::vector<std::vector<std::string>>> expected;
  std::vector<std::string> order;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::vector<std::string> row;
    for (std::string field; fields >> field;) row.push_back(field);
    ASSERT_EQ(row.size(), 7u) << line;
    if (expected.find(row[0]) == expected.end()) order.push_back(row[0]);
    expected[row[0]].push_back(row);
  }
  ASSERT_GE(order.size(), 5u);
  std::size_t compared = 0;
  for (const std::string& fixture : order) {
    const Analysis a = AnalyzeFile((QUELLTOR_TEST_DATA "/" + fixture).c_str());
    const auto& rows = expected[fixture];
    ASSERT_EQ(a.bonds.size(), rows.size()) << fixture;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const std::vector<std::string>& row = rows[k];
      const AnnotatedBond b = a.annotate(a.bonds[k]);
      const std::string what = fixture + " bond " + std::to_string(k);
      EXPECT_EQ(b.bond.donor, std::stoi(row[1])) << what;
      EXPECT_EQ(b.bond.acceptor, std::stoi(row[2])) << what;
      EXPECT_TRUE(same(std::strtod(row[3].c_str(), nullptr), double{b.h_o})) << what << " h_o";
      EXPECT_TRUE(same(std::strtod(row[4].c_str(), nullptr), double{b.n_o})) << what << " n_o";
      EXPECT_TRUE(same(std::strtod(row[5].c_str(), nullptr), b.angle)) << what << " angle";
      EXPECT_TRUE(same(std::strtod(row[6].c_str(), nullptr), b.energy)) << what << " energy";
      ++compared;
    }
  }
  EXPECT_GT(compared, 100u);
}

TEST(analysis, failures_as_values_and_their_messages) {
  const Analysis missing = AnalyzeFile("/nonexistent/quelltor/x.pdb");
  EXPECT_EQ(missing.read, ReadStatus::cannot_open);
  EXPECT_TRUE(missing.bonds.empty());
  EXPECT_EQ(FailureMessage(missing, "x.pdb"), "Error in Opening x.pdb");

  const Analysis fault = AnalyzeFile(QUELLTOR_TEST_DATA "/angle_fault.pdb");
  EXPECT_EQ(fault.search, SearchEnd::angle_fault);
  EXPECT_EQ(FailureMessage(fault, "f.pdb"), "Error, float Points2Angle() in f.pdb");
}

// The reason of a failed open, as open(2) gives it, for a caller that maps
// it to its own error (the Python package raises FileNotFoundError etc.).
TEST(analysis, open_failure_keeps_its_errno) {
  struct Case {
    const char* path;
    int error;
  };
  const Case cases[] = {
      {"/nonexistent/quelltor/x.pdb", ENOENT},
      {QUELLTOR_TEST_DATA, EISDIR},
      {QUELLTOR_TEST_DATA "/1crn.pdb/x", ENOTDIR},
      {"", ENOENT},
  };
  for (const Case& c : cases) {
    const Analysis a = AnalyzeFile(c.path);
    EXPECT_EQ(a.read, ReadStatus::cannot_open) << c.path;
    EXPECT_EQ(a.open_error, c.error) << c.path;
  }
  EXPECT_EQ(AnalyzeFile(QUELLTOR_TEST_DATA "/1crn.pdb").open_error, 0);
  // Without read permission (root reads any file, so only checked for others).
  if (::geteuid() != 0) {
    test::TempFile file("");
    ASSERT_EQ(::chmod(file.path(), 0), 0);
    EXPECT_EQ(AnalyzeFile(file.path()).open_error, EACCES);
  }
}

TEST(analysis, atoms_from_elsewhere_group_as_the_reader_groups) {
  const Analysis read = AnalyzeFile(QUELLTOR_TEST_DATA "/1orc_insertion_codes.pdb");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(GroupResidues(read.atoms), read.starts);
  Analysis given;
  given.atoms = read.atoms;
  AnalyzeAtoms(given);
  EXPECT_EQ(given.starts, read.starts);
  EXPECT_EQ(given.bonds, read.bonds);
  EXPECT_EQ(GroupResidues({}), ResidueStarts{0});
}

}  // namespace
}  // namespace quelltor
