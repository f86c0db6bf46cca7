#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <quelltor/analysis.hpp>
#include <sstream>
#include <string>

#include "../test_support.hpp"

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

TEST(analysis, failures_as_values_and_their_messages) {
  const Analysis missing = AnalyzeFile("/nonexistent/quelltor/x.pdb");
  EXPECT_EQ(missing.read, ReadStatus::cannot_open);
  EXPECT_TRUE(missing.bonds.empty());
  EXPECT_EQ(FailureMessage(missing, "x.pdb"), "Error in Opening x.pdb");

  const Analysis fault = AnalyzeFile(QUELLTOR_TEST_DATA "/angle_fault.pdb");
  EXPECT_EQ(fault.search, SearchEnd::angle_fault);
  EXPECT_EQ(FailureMessage(fault, "f.pdb"), "Error, float Points2Angle() in f.pdb");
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
