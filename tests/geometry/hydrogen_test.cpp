#include "geometry/hydrogen.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../test_support.hpp"
#include "geometry/vector.hpp"

namespace quelltor {
namespace {

using test::bits;
using V = std::vector<float>;

V place(const V& c, const V& n, const V& ca) {
  V h(3, 99.0f);
  EXPECT_EQ(pl_h(c, n, ca, h), 1);
  return h;
}

TEST(pl_h, right_angle_gives_the_bisector) {
  const V h = place(V{0, 2, 0}, V{0, 0, 0}, V{2, 0, 0});
  EXPECT_EQ(bits(h[0]), 0xBF3504F3u);
  EXPECT_EQ(bits(h[1]), 0xBF3504F3u);
  EXPECT_EQ(h[2], 0.0f);
}

TEST(pl_h, backbone_geometry_gives_one_unit_on_the_bisector) {
  const V c{-0.55f, 1.22f, 0}, n{0, 0, 0}, ca{1.458f, 0, 0};
  const V h = place(c, n, ca);
  EXPECT_NEAR(h[0], -0.5426850f, 1e-7);
  EXPECT_NEAR(h[1], -0.8399363f, 1e-7);
  EXPECT_EQ(h[2], 0.0f);
  EXPECT_NEAR(dist(n, h), 1.0f, 1e-6);
  EXPECT_NEAR(Points2Angle(c, n, h), Points2Angle(ca, n, h), 1e-6);
}

TEST(pl_h, c_and_ca_on_one_side_point_the_other_way) {
  EXPECT_EQ(place(V{1, 0, 0}, V{0, 0, 0}, V{2, 0, 0}), (V{-1, 0, 0}));
}

TEST(pl_h, degenerate_inputs_give_nan) {
  struct Case {
    V c, n, ca;
  };
  for (const Case& k : {Case{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}},
                        Case{{0, 1, 0}, {1, 0, 0}, {1, 0, 0}},
                        Case{{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}}}) {
    const V h = place(k.c, k.n, k.ca);
    for (float x : h) EXPECT_TRUE(std::isnan(x));
  }
}

AtomList numbered_atoms(int count) {
  AtomList atoms(count);
  for (int k = 0; k < count; ++k) {
    atoms[k].coord = {static_cast<float>(k), static_cast<float>(k * k % 7), 0.5f * k};
    atoms[k].resSeq = 100 + k;
    atoms[k].atomName = "X";
    atoms[k].resName = "RES";
    atoms[k].chainID = static_cast<char>('a' + k);
  }
  return atoms;
}

V placed_from(const AtomList& atoms, int c, int n, int ca) {
  return place(atoms[c].coord, atoms[n].coord, atoms[ca].coord);
}

TEST(plus_h, one_entry_per_consecutive_pair) {
  const AtomList atoms = numbered_atoms(12);
  HydrogenList h;
  EXPECT_EQ(plus_h(atoms, {0, 4, 8}, h), 1);
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].coord, placed_from(atoms, 2, 4, 5));
  EXPECT_EQ(h[1].coord, placed_from(atoms, 6, 8, 9));
  EXPECT_EQ(h[0].resSeq, 104);
  EXPECT_EQ(h[1].chainID, 'i');
  EXPECT_EQ(h[1].resName, "RES");
  EXPECT_EQ(h[0].atomName, "H");
  EXPECT_EQ(h[1].atomName, "H");
}

TEST(plus_h, falls_back_when_the_list_ends_before_ca) {
  AtomList atoms = numbered_atoms(10);
  HydrogenList h;
  plus_h(atoms, {0, 4, 8}, h);
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].coord, placed_from(atoms, 2, 4, 5));
  EXPECT_EQ(h[1].coord, atoms[4].coord);  // copy of residue 1's first atom
  EXPECT_EQ(h[1].resSeq, 104);
  EXPECT_EQ(h[1].atomName, "H");

  atoms = numbered_atoms(11);
  h.clear();
  plus_h(atoms, {0, 4, 8}, h);
  EXPECT_EQ(h[1].coord, placed_from(atoms, 6, 8, 9));
}

TEST(plus_h, fewer_than_two_residues_place_nothing) {
  const AtomList atoms = numbered_atoms(4);
  for (const ResidueStarts& starts : {ResidueStarts{}, ResidueStarts{0}}) {
    HydrogenList h;
    plus_h(atoms, starts, h);
    EXPECT_TRUE(h.empty());
  }
}

TEST(plus_h, a_two_atom_residue_uses_the_next_residues_atoms) {
  // Residue 1 has two atoms: its "C" is the N of residue 2, so the hydrogen of
  // residue 2 is placed from coinciding points.
  const AtomList atoms = numbered_atoms(10);
  HydrogenList h;
  plus_h(atoms, {0, 4, 6}, h);
  ASSERT_EQ(h.size(), 2u);
  for (float x : h[1].coord) EXPECT_TRUE(std::isnan(x));
}

}  // namespace
}  // namespace quelltor
