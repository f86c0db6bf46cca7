// The grid search against the exhaustive all-pairs reference: the same bonds
// in the same order and the same end, on inputs built to break a grid.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <quelltor/geometry/hydrogen.hpp>
#include <quelltor/geometry/search.hpp>
#include <quelltor/structure/pdb_reader.hpp>

#include "geometry/acceptor_grid.hpp"
#include "geometry/stoppable_search.hpp"
#include "support/exhaustive_search.hpp"

namespace quelltor {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Structure {
  AtomList atoms;
  ResidueStarts starts;
  HydrogenList hydrogens;
};

struct Totals {
  long bonds = 0;
  long faults = 0;
};

// Compares both searches on one input and adds up what they found.
void expect_same_search(const Structure& s, const std::string& what, Totals* totals = nullptr) {
  std::vector<HydrogenBond> expected;
  const SearchEnd expected_end = test::ExhaustiveSearch(s.atoms, s.starts, s.hydrogens, expected);
  SearchEnd end{};
  const std::vector<HydrogenBond> bonds = FindBonds(s.atoms, s.starts, s.hydrogens, &end);
  EXPECT_EQ(end, expected_end) << what;
  ASSERT_EQ(bonds.size(), expected.size()) << what;
  for (std::size_t k = 0; k < bonds.size(); ++k) {
    ASSERT_EQ(bonds[k], expected[k]) << what << ", bond " << k;
  }
  if (totals) {
    totals->bonds += static_cast<long>(bonds.size());
    totals->faults += end == SearchEnd::angle_fault;
  }
}

Structure read_structure(const std::string& name) {
  Structure s;
  const std::string path = std::string(QUELLTOR_TEST_DATA) + "/" + name;
  EXPECT_NE(ReadStructure(path.c_str(), s.atoms, s.starts), ReadStatus::cannot_open) << name;
  plus_h(s.atoms, s.starts, s.hydrogens);
  return s;
}

ResUnit atom_at(float x, float y, float z, int res_seq) {
  ResUnit r;
  r.coord = {x, y, z};
  r.resSeq = res_seq;
  return r;
}

TEST(grid_search, matches_the_exhaustive_form_on_the_real_structures) {
  Totals totals;
  for (const char* name : {"1crn.pdb", "1ubq.pdb", "1l2y_two_models.pdb",
                           "1orc_insertion_codes.pdb", "ideal_helix.pdb", "worked_example.pdb",
                           "short_residues.pdb", "nan_coordinates.pdb", "angle_fault.pdb"}) {
    expect_same_search(read_structure(name), name, &totals);
  }
  EXPECT_GT(totals.bonds, 100);  // crambin and ubiquitin alone have dozens
  EXPECT_EQ(totals.faults, 1);   // angle_fault.pdb
}

TEST(grid_search, matches_on_models_stacked_on_the_same_coordinates) {
  const Structure one = read_structure("1crn.pdb");
  for (int copies : {2, 3}) {
    Structure s;
    for (int c = 0; c < copies; ++c) {
      for (const std::int32_t start : one.starts) {
        s.starts.push_back(start + static_cast<std::int32_t>(s.atoms.size()));
      }
      s.atoms.insert(s.atoms.end(), one.atoms.begin(), one.atoms.end());
    }
    plus_h(s.atoms, s.starts, s.hydrogens);
    expect_same_search(s, std::to_string(copies) + " stacked copies");
  }
}

// Random structures: residues of 1 to 6 atoms in a box, hydrogens placed
// by plus_h or set freely, coordinates drawn from a menu that includes the
// values a grid gets wrong: cell faces and points 3 from them, NaN, inf and
// huge values, and the clamp limit of the cell indices.
class RandomStructures {
 public:
  explicit RandomStructures(std::uint32_t seed) : rng_(seed) {}

  Structure next(float box, bool odd_values) {
    Structure s;
    const int residues = 1 + static_cast<int>(rng_() % 60);
    for (int r = 0; r < residues; ++r) {
      s.starts.push_back(static_cast<std::int32_t>(s.atoms.size()));
      const int n = 1 + static_cast<int>(rng_() % 6);
      for (int k = 0; k < n; ++k) {
        s.atoms.push_back(atom_at(coord(box, odd_values), coord(box, odd_values),
                                  coord(box, odd_values), r * 3 - 20));
      }
    }
    plus_h(s.atoms, s.starts, s.hydrogens);
    // Some hydrogens moved onto the line from their donor N through an
    // acceptor, very close to that acceptor: the near-collinear geometry whose
    // cosine leaves the clamp's tolerance.
    for (std::size_t i = 0; i < s.hydrogens.size(); ++i) {
      if (rng_() % 8 != 0) continue;
      const std::size_t j = rng_() % s.starts.size();
      const std::size_t acceptor = static_cast<std::size_t>(s.starts[j]) + 3;
      if (acceptor >= s.atoms.size()) continue;
      const std::vector<float>& n = s.atoms[static_cast<std::size_t>(s.starts[i + 1])].coord;
      const std::vector<float>& o = s.atoms[acceptor].coord;
      const float t = 1.0f - std::ldexp(1.0f, -static_cast<int>(7 + rng_() % 12));
      for (int a = 0; a < 3; ++a) s.hydrogens[i].coord[a] = n[a] + t * (o[a] - n[a]);
    }
    return s;
  }

 private:
  float coord(float box, bool odd_values) {
    const float plain = std::uniform_real_distribution<float>(0.0f, box)(rng_);
    if (!odd_values || rng_() % 4 != 0) return plain;
    const float face = 4.0f * std::floor(plain / 4.0f);
    switch (rng_() % 12) {
      case 0:
        return face;
      case 1:
        return face + 3.0f;
      case 2:
        return face + 1.0f;
      case 3:
        return std::nextafter(face + 3.0f, 0.0f);
      case 4:
        return kNaN;
      case 5:
        return rng_() % 2 ? kInf : -kInf;
      case 6:
        return rng_() % 2 ? 1e30f : -1e30f;
      case 7:
        return rng_() % 2 ? 3.4e38f : -3.4e38f;
      case 8:
        return 4194304.0f + std::round(plain);  // 4 * 2^20: where cell indices clamp
      case 9:
        return -4194304.0f - std::round(plain);
      case 10:
        return 1e30f + plain * 1e24f;  // huge and apart, all in one clamped cell
      default:
        return -plain;
    }
  }

  std::mt19937 rng_;
};

TEST(grid_search, matches_on_random_dense_boxes) {
  RandomStructures random(11);
  Totals totals;
  for (int round = 0; round < 1500; ++round) {
    const float box = round % 3 == 0 ? 6.0f : round % 3 == 1 ? 15.0f : 40.0f;
    expect_same_search(random.next(box, false), "plain round " + std::to_string(round), &totals);
  }
  EXPECT_GT(totals.bonds, 1000);
  EXPECT_GT(totals.faults, 20);
}

TEST(grid_search, matches_with_nan_inf_huge_and_cell_face_coordinates) {
  RandomStructures random(12);
  Totals totals;
  for (int round = 0; round < 1500; ++round) {
    const float box = round % 2 ? 8.0f : 20.0f;
    expect_same_search(random.next(box, true), "odd round " + std::to_string(round), &totals);
  }
  EXPECT_GT(totals.bonds, 500);
  EXPECT_GT(totals.faults, 10);
}

TEST(grid_search, pairs_across_huge_and_clamped_coordinates) {
  // Pairs 2 apart at coordinates where float spacing is coarse or where cell
  // indices clamp; and NaN or inf on either side, which never bond.
  for (const float base : {0.0f, -4.0f, 4194300.0f, 4194304.0f, -4194308.0f, 1e7f, 3e7f}) {
    Structure s;
    s.atoms = {atom_at(base - 1.0f, 5, 5, 1), atom_at(base - 1.0f, 6, 5, 1),
               atom_at(base - 1.0f, 7, 5, 1), atom_at(base, 0, 0, 1),
               atom_at(base + 2.0f, 0, 0, 2), atom_at(base + 3.0f, 0, 0, 2),
               atom_at(base + 3.0f, 1, 0, 2), atom_at(base + 9.0f, 9, 9, 2)};
    s.starts = {0, 4};
    s.hydrogens = {atom_at(base + 2.0f, 0, 0, 2)};
    s.hydrogens[0].coord = {base + 2.0f, 0.0f, 0.0f};
    Structure straight = s;
    straight.atoms[4].coord = {base + 3.0f, 0.0f, 0.0f};  // N, H, O on one line
    expect_same_search(s, "base " + std::to_string(base));
    expect_same_search(straight, "straight at " + std::to_string(base));
    for (const float odd : {kNaN, kInf, -kInf}) {
      Structure broken = straight;
      broken.atoms[3].coord[1] = odd;
      EXPECT_TRUE(FindBonds(broken.atoms, broken.starts, broken.hydrogens).empty());
      broken = straight;
      broken.hydrogens[0].coord[2] = odd;
      EXPECT_TRUE(FindBonds(broken.atoms, broken.starts, broken.hydrogens).empty());
    }
  }
}

TEST(grid_search, finds_pairs_just_under_3_across_every_cell_face) {
  // A straight N-H...O (angle 180 degrees) bonds exactly when H...O < 3. The
  // hydrogen sits at offsets from its cell's faces where the neighbour cells
  // are or are not looked at; the acceptor lies just under 3 away across a
  // face on one axis.
  const float offsets[] = {0.0f,
                           1e-6f,
                           0.5f,
                           std::nextafter(1.0f, 0.0f),
                           1.0f,
                           std::nextafter(1.0f, 2.0f),
                           2.0f,
                           2.999f,
                           std::nextafter(3.0f, 0.0f),
                           3.0f,
                           std::nextafter(3.0f, 4.0f),
                           std::nextafter(4.0f, 0.0f)};
  const float gaps[] = {std::nextafter(3.0f, 0.0f), 2.9999f, 2.999f, 2.99f, 2.9f, 3.0f};
  long bonds = 0;
  for (const float face : {-8.0f, 0.0f, 20.0f, 4000.0f}) {
    for (int axis = 0; axis < 3; ++axis) {
      for (const float offset : offsets) {
        for (const float gap : gaps) {
          for (const float sign : {-1.0f, 1.0f}) {
            float h[3] = {1.5f, 1.5f, 1.5f};
            h[axis] = face + offset;
            float o[3] = {h[0], h[1], h[2]};
            float n[3] = {h[0], h[1], h[2]};
            o[axis] = h[axis] + sign * gap;
            n[axis] = h[axis] - sign * 1.0f;
            Structure s;
            s.atoms = {atom_at(50, 50, 50, 1), atom_at(51, 50, 50, 1), atom_at(52, 50, 50, 1),
                       atom_at(o[0], o[1], o[2], 1), atom_at(n[0], n[1], n[2], 2)};
            s.starts = {0, 4};
            s.hydrogens = {atom_at(h[0], h[1], h[2], 2)};
            Totals totals;
            expect_same_search(s,
                               "axis " + std::to_string(axis) + " offset " +
                                   std::to_string(offset) + " gap " + std::to_string(gap),
                               &totals);
            bonds += totals.bonds;
          }
        }
      }
    }
  }
  EXPECT_GT(bonds, 1000);  // most gaps under 3 stay under 3 after rounding
}

// The search on worker threads, with blocks of a few hydrogens so that even
// these small inputs span many of them, and bond limits that send some blocks
// back to the calling thread: the same bonds, order and end as all pairs.
TEST(grid_search, worker_threads_give_the_bonds_and_end_of_the_plain_loop) {
  struct Split {
    unsigned threads;
    std::size_t block;
    std::size_t block_bonds;
  };
  const Split splits[] = {{2, 1, 1}, {3, 2, 1000}, {4, 3, 2}, {8, 5, 1 << 16}, {2, 7, 3}};
  RandomStructures random(13);
  Totals totals;
  long split_runs = 0;
  for (int round = 0; round < 600; ++round) {
    const Structure s = random.next(round % 2 ? 8.0f : 15.0f, round % 3 == 0);
    std::vector<HydrogenBond> expected;
    const SearchEnd expected_end = test::ExhaustiveSearch(s.atoms, s.starts, s.hydrogens, expected);
    totals.bonds += static_cast<long>(expected.size());
    totals.faults += expected_end == SearchEnd::angle_fault;
    for (const Split& split : splits) {
      SearchOptions options;
      options.threads = split.threads;
      options.block = split.block;
      options.block_bonds = split.block_bonds;
      std::vector<HydrogenBond> bonds;
      const SearchEnd end = SearchBonds(
          s.atoms, s.starts, s.hydrogens,
          [&bonds](const HydrogenBond& bond) { bonds.push_back(bond); }, options);
      const std::string what = "round " + std::to_string(round) + ", " +
                               std::to_string(split.threads) + " threads, block " +
                               std::to_string(split.block);
      EXPECT_EQ(end, expected_end) << what;
      ASSERT_EQ(bonds, expected) << what;
      split_runs += s.hydrogens.size() >= 2 * split.block;
    }
  }
  EXPECT_GT(totals.bonds, 300);
  EXPECT_GT(totals.faults, 5);
  EXPECT_GT(split_runs, 1000);  // most runs went through the worker threads
}

TEST(grid_search, worker_threads_on_stacked_models_with_blocks_given_back) {
  // Six copies of crambin on the same coordinates: every hydrogen sees the
  // acceptors of all six, so blocks of 16 hydrogens overflow a limit of 20
  // bonds and are searched again on the calling thread.
  const Structure one = read_structure("1crn.pdb");
  Structure s;
  for (int c = 0; c < 6; ++c) {
    for (const std::int32_t start : one.starts) {
      s.starts.push_back(start + static_cast<std::int32_t>(s.atoms.size()));
    }
    s.atoms.insert(s.atoms.end(), one.atoms.begin(), one.atoms.end());
  }
  plus_h(s.atoms, s.starts, s.hydrogens);
  std::vector<HydrogenBond> expected;
  ASSERT_EQ(test::ExhaustiveSearch(s.atoms, s.starts, s.hydrogens, expected), SearchEnd::complete);
  ASSERT_GT(expected.size(), 500u);
  for (const std::size_t limit : {std::size_t{20}, std::size_t{1} << 16}) {
    SearchOptions options;
    options.threads = 4;
    options.block = 16;
    options.block_bonds = limit;
    std::vector<HydrogenBond> bonds;
    SearchBonds(
        s.atoms, s.starts, s.hydrogens,
        [&bonds](const HydrogenBond& bond) { bonds.push_back(bond); }, options);
    EXPECT_EQ(bonds, expected) << "limit " << limit;
  }
}

TEST(grid_search, a_visitor_that_throws_stops_the_workers) {
  const Structure s = read_structure("1ubq.pdb");
  SearchOptions options;
  options.threads = 4;
  options.block = 2;
  int seen = 0;
  EXPECT_THROW(SearchBonds(
                   s.atoms, s.starts, s.hydrogens,
                   [&seen](const HydrogenBond&) {
                     if (++seen == 10) throw std::runtime_error("enough");
                   },
                   options),
               std::runtime_error);
  EXPECT_EQ(seen, 10);
}

TEST(acceptor_grid, holds_each_finite_acceptor_once_in_bounded_memory) {
  // A million-wide spread of huge and tiny coordinates still gives a table
  // proportional to the number of acceptors, and each point finds itself.
  AtomList atoms;
  ResidueStarts starts;
  std::mt19937 rng(5);
  for (int r = 0; r < 2000; ++r) {
    starts.push_back(static_cast<std::int32_t>(atoms.size()));
    const float scale = std::ldexp(1.0f, static_cast<int>(rng() % 240) - 124);  // finite
    for (int k = 0; k < 4; ++k) {
      atoms.push_back(
          atom_at(scale * static_cast<float>(rng() % 1000) - scale * 500, scale, -scale, r));
    }
  }
  atoms[3].coord[0] = kNaN;  // residue 0's acceptor leaves the grid
  const AcceptorGrid grid(atoms, starts);
  EXPECT_EQ(grid.size(), 1999u);
  for (std::size_t j = 1; j < starts.size(); ++j) {
    const float* o = atoms[static_cast<std::size_t>(starts[j]) + 3].coord.data();
    int found = 0;
    grid.ForEachNear(o, [&](const GridAcceptor& a) { found += a.residue == j; });
    EXPECT_EQ(found, 1) << j;
  }
}

}  // namespace
}  // namespace quelltor

namespace quelltor {
namespace {

// A visitor that says stop gets no bond after that one, on the calling
// thread alone, from the workers' blocks, and from a block that overflowed;
// a search it never stops is the plain search.
TEST(stoppable_search, ends_at_the_bond_where_the_visitor_says_stop) {
  const Structure one = read_structure("1ubq.pdb");
  Structure s;  // three superposed copies: blocks of 8 hydrogens overflow 20 bonds
  for (int c = 0; c < 3; ++c) {
    for (const std::int32_t start : one.starts)
      s.starts.push_back(start + static_cast<std::int32_t>(s.atoms.size()));
    s.atoms.insert(s.atoms.end(), one.atoms.begin(), one.atoms.end());
  }
  plus_h(s.atoms, s.starts, s.hydrogens);
  const std::vector<HydrogenBond> all = FindBonds(s.atoms, s.starts, s.hydrogens);
  ASSERT_GT(all.size(), 400u);
  for (const unsigned threads : {1u, 4u}) {
    for (const std::size_t block_bonds : {std::size_t{20}, std::size_t{1} << 16}) {
      SearchOptions options;
      options.threads = threads;
      options.block = 8;
      options.block_bonds = block_bonds;
      for (const std::size_t stop_at :
           {std::size_t{1}, std::size_t{10}, all.size() / 2, all.size(), all.size() + 1}) {
        std::vector<HydrogenBond> seen;
        const StoppableEnd end = SearchBondsUntil(
            s.atoms, s.starts, s.hydrogens,
            [&](const HydrogenBond& bond) {
              seen.push_back(bond);
              return seen.size() < stop_at;
            },
            options);
        const std::size_t expected = std::min(stop_at, all.size());
        const std::string what = std::to_string(threads) + " threads, stop at " +
                                 std::to_string(stop_at) + ", limit " + std::to_string(block_bonds);
        EXPECT_EQ(end, stop_at <= all.size() ? StoppableEnd::stopped : StoppableEnd::complete)
            << what;
        ASSERT_EQ(seen.size(), expected) << what;
        EXPECT_TRUE(std::equal(seen.begin(), seen.end(), all.begin())) << what;
      }
    }
  }
}

}  // namespace
}  // namespace quelltor
