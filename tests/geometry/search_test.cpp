#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <quelltor/geometry/hydrogen.hpp>
#include <quelltor/geometry/search.hpp>
#include <quelltor/geometry/vector.hpp>
#include <quelltor/structure/pdb_reader.hpp>

#include "support/test_support.hpp"

namespace quelltor {
namespace {

using V = std::vector<float>;

ResUnit atom(int res_seq, V coord) {
  ResUnit r;
  r.resSeq = res_seq;
  r.coord = std::move(coord);
  r.atomName = "X";
  return r;
}

// Three residues in the plane z = 0, each N, CA, C, O.
AtomList worked_example() {
  return {atom(7, {0.3f, -5.1f, 0}), atom(7, {1.5f, -4.2f, 0}), atom(7, {1.5f, -2.7f, 0}),
          atom(7, {0.0f, -3.0f, 0}), atom(8, {2.4f, -1.5f, 0}), atom(8, {2.4f, 0.0f, 0}),
          atom(8, {1.2f, 0.9f, 0}),  atom(8, {2.1f, 2.1f, 0}),  atom(9, {0.0f, 0.0f, 0}),
          atom(9, {-1.2f, 0.9f, 0}), atom(9, {-2.4f, 0.0f, 0}), atom(9, {-2.4f, -1.5f, 0})};
}

std::vector<HydrogenBond> bonds_of(const AtomList& atoms, const ResidueStarts& starts,
                                   SearchEnd* end = nullptr) {
  HydrogenList h;
  plus_h(atoms, starts, h);
  return FindBonds(atoms, starts, h, end);
}

TEST(search, worked_example_has_one_bond) {
  const AtomList atoms = worked_example();
  HydrogenList h;
  plus_h(atoms, {0, 4, 8}, h);
  ASSERT_EQ(h.size(), 2u);
  EXPECT_NEAR(h[0].coord[0], 3.35f, 0.01f);
  EXPECT_NEAR(h[0].coord[1], -1.82f, 0.01f);
  EXPECT_EQ(h[1].coord, (V{0, -1, 0}));
  EXPECT_EQ(dist(h[1].coord, atoms[3].coord), 2.0f);
  EXPECT_EQ(Points2Angle(atoms[8].coord, h[1].coord, atoms[3].coord), std::acos(-1.0f));
  // The donor's own oxygen passes the distance test and fails the angle.
  EXPECT_LT(dist(h[1].coord, atoms[11].coord), 3.0f);
  EXPECT_NEAR(Points2Angle(atoms[8].coord, h[1].coord, atoms[11].coord), 1.78f, 0.01f);

  SearchEnd end{};
  EXPECT_EQ(FindBonds(atoms, {0, 4, 8}, h, &end), (std::vector<HydrogenBond>{{2, 9, 0, 7}}));
  EXPECT_EQ(end, SearchEnd::complete);

  testing::internal::CaptureStdout();
  EXPECT_EQ(cal_h(atoms, {0, 4, 8}, h), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "hydrogen bond between: N of 2 (seq 9 ) and O of 0 (seq 7 )\n");
}

TEST(search, bond_line_format) {
  std::ostringstream out;
  WriteBondLine(out, {1, -5, 0, 52});
  WriteBondLine(out, {2147483647, 0, 12, -2147483647 - 1});
  EXPECT_EQ(out.str(),
            "hydrogen bond between: N of 1 (seq -5 ) and O of 0 (seq 52 )\n"
            "hydrogen bond between: N of 2147483647 (seq 0 ) and O of 12 (seq -2147483648 )\n");
}

// A donor residue (N, CA, C) whose hydrogen sits at (0, 0, 0) pointing along
// -y: residue 0 provides C, residue 1 N at (0, 1, 0) and CA.
AtomList donor_at_origin() {
  return {atom(1, {5, 5, 5}), atom(1, {5, 6, 5}), atom(1, {-1, 2, 0}),   atom(1, {50, 50, 50}),
          atom(2, {0, 1, 0}), atom(2, {1, 2, 0}), atom(2, {40, 40, 40}), atom(2, {60, 60, 60})};
}

TEST(search, distance_cutoff_is_strict) {
  AtomList atoms = donor_at_origin();
  HydrogenList h;
  plus_h(atoms, {0, 4}, h);
  ASSERT_EQ(h[0].coord, (V{0, 0, 0}));
  struct Case {
    float y;
    bool bond;
  };
  for (const Case& c :
       {Case{-3.0f, false}, Case{std::nextafter(-3.0f, 0.0f), true}, Case{-2.0f, true}}) {
    atoms[3].coord = {0, c.y, 0};  // straight N-H...O
    EXPECT_EQ(FindBonds(atoms, {0, 4}, h).size(), c.bond ? 1u : 0u) << c.y;
  }
}

TEST(search, angle_threshold_is_the_double_constant) {
  // The float nearest the threshold lies above it; the next lower one below.
  const float above = 2.0943930149f;
  EXPECT_GT(double{above}, kBondAngleThreshold);
  EXPECT_LT(double{std::nextafter(above, 0.0f)}, kBondAngleThreshold);
  EXPECT_NEAR(std::nextafter(above, 0.0f), 2.0943927765f, 1e-9f);
  // 120 degrees (cosine -0.5) passes; below 119.99 fails.
  AtomList atoms = donor_at_origin();
  HydrogenList h;
  plus_h(atoms, {0, 4}, h);
  atoms[3].coord = {std::sqrt(3.0f), -1.0f, 0};  // 120 degrees from +y
  EXPECT_EQ(FindBonds(atoms, {0, 4}, h).size(), 1u);
  atoms[3].coord = {2.0f, -1.0f, 0};  // about 116.6 degrees
  EXPECT_EQ(FindBonds(atoms, {0, 4}, h).size(), 0u);
}

TEST(search, nan_coordinates_and_coinciding_points_give_no_bond) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  AtomList atoms = donor_at_origin();
  HydrogenList h;
  plus_h(atoms, {0, 4}, h);
  atoms[3].coord = {0, 0, 0};  // on the hydrogen: distance 0, angle NaN
  EXPECT_TRUE(FindBonds(atoms, {0, 4}, h).empty());
  atoms[3].coord = {nan, -2, 0};
  EXPECT_TRUE(FindBonds(atoms, {0, 4}, h).empty());
  atoms[3].coord = {0, -2, 0};
  h[0].coord[1] = nan;
  EXPECT_TRUE(FindBonds(atoms, {0, 4}, h).empty());
}

TEST(search, acceptor_is_the_fourth_atom_counted_from_the_residue_start) {
  // Residue 1 has three atoms; its acceptor is the first atom of residue 2,
  // reported with residue 2's sequence number. The last residue has three
  // atoms and is never an acceptor.
  AtomList atoms = donor_at_origin();  // residues 0 (4 atoms), 1 (at 4..6)
  atoms.resize(7);
  atoms.push_back(atom(3, {0, -2, 0}));  // residue 2 starts at 7
  atoms.push_back(atom(3, {9, 9, 9}));
  atoms.push_back(atom(3, {19, 9, 9}));
  HydrogenList h;
  plus_h(atoms, {0, 4, 7}, h);
  EXPECT_EQ(FindBonds(atoms, {0, 4, 7}, h), (std::vector<HydrogenBond>{{1, 2, 1, 3}}));
}

TEST(search, donor_with_two_acceptors_lists_the_smaller_first) {
  AtomList atoms = donor_at_origin();
  atoms[3].coord = {0.3f, -2.0f, 0};
  for (int k = 0; k < 4; ++k) atoms.push_back(atom(3, {70, 70, 70 + float(k)}));
  atoms.back().coord = {-0.3f, -2.1f, 0};
  const auto bonds = bonds_of(atoms, {0, 4, 8});
  EXPECT_EQ(bonds, (std::vector<HydrogenBond>{{1, 2, 0, 1}, {1, 2, 2, 3}}));
}

TEST(search, lists_that_break_the_preconditions_read_nothing_outside) {
  const AtomList atoms = worked_example();
  HydrogenList h;
  plus_h(atoms, {0, 4, 8}, h);
  HydrogenList too_many = h;
  too_many.insert(too_many.end(), h.begin(), h.end());
  EXPECT_EQ(FindBonds(atoms, {0, 4, 8}, too_many).size(), 1u);
  EXPECT_TRUE(FindBonds(atoms, {0, 400, 800}, h).empty());
  EXPECT_TRUE(FindBonds({}, {}, {}).empty());
}

// The same geometry as the reader's fault fixture: H (fallback copy of the
// last four-atom residue's N) and an acceptor 0.001 away on the N-H line.
AtomList fault_after_bond() {
  AtomList atoms = worked_example();
  atoms.push_back(atom(10, {100, 100, 100}));
  atoms.push_back(atom(10, {101.458f, 100, 100}));
  atoms.push_back(atom(10, {102.009f, 101.422f, 100}));
  atoms.push_back(atom(10, {100.001f, 100, 100}));
  atoms.push_back(atom(11, {81, 100.25f, 100}));
  return atoms;
}

TEST(search, out_of_tolerance_cosine_stops_after_the_bonds_before_it) {
  const AtomList atoms = fault_after_bond();
  SearchEnd end{};
  EXPECT_EQ(bonds_of(atoms, {0, 4, 8, 12, 16}, &end), (std::vector<HydrogenBond>{{2, 9, 0, 7}}));
  EXPECT_EQ(end, SearchEnd::angle_fault);
}

TEST(search_death, cal_h_prints_the_bonds_then_the_message_and_exits_1) {
  const AtomList atoms = fault_after_bond();
  const ResidueStarts starts{0, 4, 8, 12, 16};
  HydrogenList h;
  plus_h(atoms, starts, h);
  EXPECT_EXIT(cal_h(atoms, starts, h), testing::ExitedWithCode(1), "");
  // The output itself is checked end to end by the command-line tests.
}

TEST(search, ideal_helix_bonds_residue_k_to_k_minus_4) {
  AtomList atoms;
  ResidueStarts starts;
  ASSERT_EQ(ReadStructure(QUELLTOR_TEST_DATA "/ideal_helix.pdb", atoms, starts), ReadStatus::ok);
  EXPECT_EQ(bonds_of(atoms, starts),
            (std::vector<HydrogenBond>{{4, 5, 0, 1}, {5, 6, 1, 2}, {6, 7, 2, 3}, {7, 8, 3, 4}}));
  // i to i-3 passes the distance test and fails the angle test.
  HydrogenList h;
  plus_h(atoms, starts, h);
  const ResUnit& h4 = h[3];  // hydrogen of residue 4
  EXPECT_NEAR(dist(h4.coord, atoms[starts[1] + 3].coord), 2.7f, 0.3f);
  EXPECT_NEAR(Points2Angle(atoms[starts[4]].coord, h4.coord, atoms[starts[1] + 3].coord),
              110.0f * PI / 180.0f, 0.2f);
  EXPECT_NEAR(dist(h4.coord, atoms[starts[0] + 3].coord), 2.1f, 0.2f);
}

}  // namespace
}  // namespace quelltor
