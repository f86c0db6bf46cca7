/*
 * Checks the placing of a backbone hydrogen from C, N and CA, first for single triples of points
 * and then for whole atom lists. Worked triples and a million random ones go through place; the
 * random ones must equal reference_place, which spells out each rounding. The list tests use atoms
 * whose fields reveal their index, and placed_from recomputes the expected point with the same
 * pl_h, so they test which atoms are chosen, not the arithmetic. The last test holds other thread
 * counts to the one-thread list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <quelltor/geometry/hydrogen.hpp>
#include <quelltor/geometry/vector.hpp>

#include "support/test_support.hpp"

namespace quelltor {
namespace {

using test::bits;
using V = std::vector<float>;

// The output starts at 99 so that a coordinate pl_h left unwritten would stand out in the callers'
// checks.
V place(const V& c, const V& n, const V& ca) {
  V h(3, 99.0f);
  EXPECT_EQ(pl_h(c, n, ca, h), 1);
  return h;
}

TEST(pl_h, right_angle_gives_the_bisector) {
  // The unit vectors from C and CA to N are (0, -1, 0) and (-1, 0, 0); their sum (-1, -1, 0)
  // divided by sqrt(2) gives -0.7071068 twice, the float 0xBF3504F3.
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
  // In turn: C on N, CA on N, and C and CA on opposite sides, where the unit vectors cancel. Each
  // case divides zero by a zero length in all three coordinates.
  for (const Case& k :
       {Case{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, Case{{0, 1, 0}, {1, 0, 0}, {1, 0, 0}},
        Case{{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}}}) {
    const V h = place(k.c, k.n, k.ca);
    for (float x : h) EXPECT_TRUE(std::isnan(x));
  }
}

// pl_h in the most straightforward form of its arithmetic: every step in
// extended precision, rounded to float where named.
V reference_place(const V& c, const V& n, const V& ca) {
  using Wide = long double;
  // Differences and squares stay wide, but the running sum is narrowed to float after each axis,
  // so the order x, y, z and its three roundings are part of the expected bits.
  auto length = [](const float* a, const float* b) {
    const Wide dx = Wide{b[0]} - a[0], dy = Wide{b[1]} - a[1], dz = Wide{b[2]} - a[2];
    float sum = static_cast<float>(dx * dx);
    sum = static_cast<float>(sum + dy * dy);
    sum = static_cast<float>(sum + dz * dz);
    return std::sqrt(sum);
  };
  const float l1 = length(c.data(), n.data());
  const float l2 = length(ca.data(), n.data());
  float s[3];
  for (int k = 0; k < 3; ++k) {
    const float u1 = static_cast<float>((Wide{n[k]} - c[k]) / l1);
    const float u2 = static_cast<float>((Wide{n[k]} - ca[k]) / l2);
    s[k] = static_cast<float>(Wide{u1} + u2);
  }
  const float origin[3] = {0, 0, 0};
  const float ls = length(origin, s);
  V h(3);
  // The unit component is rounded to float before N is added; adding the wide quotient directly
  // would round once and could change the last bit.
  for (int k = 0; k < 3; ++k)
    h[k] = static_cast<float>(Wide{n[k]} + static_cast<float>(Wide{s[k]} / ls));
  return h;
}

TEST(pl_h, equals_the_extended_form_to_the_bit) {
  std::mt19937 rng(3);
  auto any_float = [&rng]() -> float {
    switch (rng() % 6) {
      case 0:
        return test::from_bits(static_cast<std::uint32_t>(rng()));
      case 1:
        // Whole numbers from -1024 to 1023 times 2^-160 to 2^139, which reach from underflow to
        // zero up to overflow to infinity.
        return std::ldexp(static_cast<float>(rng() % 2048) - 1024,
                          static_cast<int>(rng() % 300) - 160);
      default:
        return std::uniform_real_distribution<float>(-100.0f, 100.0f)(rng);
    }
  };
  for (int k = 0; k < 1000000; ++k) {
    const V n{any_float(), any_float(), any_float()};
    V c{any_float(), any_float(), any_float()};
    V ca{any_float(), any_float(), any_float()};
    if (k % 3 == 1) {  // backbone-like distances around N, where rounding matters most
      for (int a = 0; a < 3; ++a) {
        c[a] = n[a] + std::uniform_real_distribution<float>(-1.5f, 1.5f)(rng);
        ca[a] = n[a] + std::uniform_real_distribution<float>(-1.5f, 1.5f)(rng);
      }
    }
    const V fast = place(c, n, ca);
    const V slow = reference_place(c, n, ca);
    for (int a = 0; a < 3; ++a) {
      // Which NaN comes out may differ (x87 and SSE pick among NaN operands
      // by different rules); a NaN coordinate is only ever compared, and
      // fails every comparison, so only being NaN is part of the result.
      if (std::isnan(fast[a]) && std::isnan(slow[a])) continue;
      ASSERT_EQ(bits(fast[a]), bits(slow[a])) << k;
    }
  }
}

AtomList numbered_atoms(int count) {
  AtomList atoms(count);
  for (int k = 0; k < count; ++k) {
    // The squares modulo 7 (0, 1, 4, 2, 2, 4, 1) keep the atoms off a single line. Sequence number
    // and chain both encode the index: atom 8 has 108 and 'i'.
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
  // A pair takes its C two atoms after the earlier start, and N and CA from the later start on:
  // starts 4 and 8 give atoms 6, 8 and 9. The other fields come from the N, except atomName.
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
  // Ten atoms end at index 9, one past the start at 8, and the copy is expected; placing needs
  // index 8 + 2 = 10 as well, which the eleven-atom list below has.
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
  // The pair 4, 6 takes its C from 4 + 2 = 6, the N itself, so the length is 0. Ten atoms reach
  // index 6 + 2, which keeps the fallback copy out of this case.
  plus_h(atoms, {0, 4, 6}, h);
  ASSERT_EQ(h.size(), 2u);
  for (float x : h[1].coord) EXPECT_TRUE(std::isnan(x));
}

TEST(plus_h, worker_threads_give_the_one_thread_list) {
  // Enough residues for the threads, of 1 to 6 atoms, coordinates that may
  // coincide (NaN entries), and a list that ends before the last CA (the
  // fallback copies); appended to a list that holds entries already.
  std::mt19937 rng(11);
  AtomList atoms;
  ResidueStarts starts;
  for (int r = 0; r < 30000; ++r) {
    starts.push_back(static_cast<std::int32_t>(atoms.size()));
    // The last residue has two atoms: its pair falls back to a copy.
    const int size = r == 29999 ? 2 : 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < size; ++k) {
      ResUnit a{static_cast<char>('A' + r % 26), ' ', r, {}, "CA", r % 2 ? "GLY" : "ALA"};
      for (int axis = 0; axis < 3; ++axis)
        a.coord.push_back(static_cast<float>(rng() % 20000) / 7.0f);
      // The emptiness test must come first, as back() needs an element. A CA that repeats its N
      // gives a zero length and so a NaN entry.
      if (!atoms.empty() && rng() % 20 == 0) a.coord = atoms.back().coord;  // coinciding
      atoms.push_back(a);
    }
  }
  const ResUnit before{'Z', 'z', -1, {1, 2, 3}, "X", "Y"};
  HydrogenList one(2, before);
  PlaceHydrogens(atoms, starts, one, 1);
  // Two entries were there already and 30000 starts add 29999, which makes 30001.
  ASSERT_EQ(one.size(), starts.size() + 1);
  EXPECT_EQ(one.back().coord, atoms[static_cast<std::size_t>(starts[starts.size() - 2])].coord);
  // Makes sure the data holds a NaN entry, or the comparison below would not cover that case.
  EXPECT_TRUE(
      std::any_of(one.begin(), one.end(), [](const ResUnit& h) { return std::isnan(h.coord[0]); }));
  for (unsigned threads : {0u, 3u, 8u}) {
    HydrogenList many(2, before);
    PlaceHydrogens(atoms, starts, many, threads);
    ASSERT_EQ(many.size(), one.size()) << threads;
    for (std::size_t i = 0; i < one.size(); ++i) {
      const ResUnit& a = one[i];
      const ResUnit& b = many[i];
      ASSERT_EQ(a.coord.size(), 3u);
      ASSERT_EQ(b.coord.size(), 3u);
      // A NaN is unequal to itself by value, so bits are compared; here, unlike in the random test
      // above, the NaN bits must agree too.
      for (int axis = 0; axis < 3; ++axis)
        ASSERT_EQ(bits(a.coord[axis]), bits(b.coord[axis])) << threads << " entry " << i;
      ASSERT_TRUE(a.chainID == b.chainID && a.iCode == b.iCode && a.resSeq == b.resSeq &&
                  a.atomName == b.atomName && a.resName == b.resName)
          << threads << " entry " << i;
    }
  }
}

}  // namespace
}  // namespace quelltor
