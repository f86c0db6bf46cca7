// The topology's positional roles, and the search of frames against the
// search of the lists that plus_h and SearchBonds work on.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <quelltor/analysis.hpp>
#include <quelltor/geometry/frame_search.hpp>
#include <quelltor/geometry/hydrogen.hpp>
#include <quelltor/geometry/topology.hpp>

namespace quelltor {
namespace {

AtomList Atoms(std::size_t count, std::int32_t first_seq = 1) {
  AtomList atoms(count);
  for (std::size_t k = 0; k < count; ++k) {
    atoms[k].resSeq = first_seq + static_cast<std::int32_t>(k);
    atoms[k].coord = {0, 0, 0};
  }
  return atoms;
}

std::vector<float> FrameOf(const AtomList& atoms) {
  std::vector<float> xyz;
  for (const ResUnit& atom : atoms) xyz.insert(xyz.end(), atom.coord.begin(), atom.coord.end());
  return xyz;
}

bool SameBits(const float* a, const float* b) { return std::memcmp(a, b, 3 * sizeof(float)) == 0; }

// The cases of the positional convention, with what plus_h and cal_h do at
// each: placed from p + 2, q, q + 1 while the list has q + 2; a copy of the
// residue before's first atom otherwise; an acceptor where start + 3 exists.
TEST(topology, positional_roles) {
  struct Case {
    const char* name;
    std::size_t atoms;
    ResidueStarts starts;
    std::vector<DonorRoles> donors;  // residue, n, res_seq, previous_c, ca, copy_of
    std::vector<AcceptorRoles> acceptors;  // residue, o, c, res_seq
  };
  const Case cases[] = {
      {"three residues of four atoms",
       12,
       {0, 4, 8},
       {{1, 4, 5, 2, 5, kNoAtom}, {2, 8, 9, 6, 9, kNoAtom}},
       {{0, 3, 2, 4}, {1, 7, 6, 8}, {2, 11, 10, 12}}},
      {"the last residue of two atoms",
       10,
       {0, 4, 8},
       {{1, 4, 5, 2, 5, kNoAtom}, {2, 8, 9, kNoAtom, kNoAtom, 4}},
       {{0, 3, 2, 4}, {1, 7, 6, 8}}},
      {"the last residue of three atoms",
       11,
       {0, 4, 8},
       {{1, 4, 5, 2, 5, kNoAtom}, {2, 8, 9, 6, 9, kNoAtom}},
       {{0, 3, 2, 4}, {1, 7, 6, 8}}},
      {"a residue of three atoms inside: its O is the next residue's N",
       11,
       {0, 3, 7},
       {{1, 3, 4, 2, 4, kNoAtom}, {2, 7, 8, 5, 8, kNoAtom}},
       {{0, 3, 2, 4}, {1, 6, 5, 7}, {2, 10, 9, 11}}},
      {"one residue", 4, {0}, {}, {{0, 3, 2, 4}}},
      {"no atoms: the reader's lone start", 0, {0}, {}, {}},
      {"no residues at all", 0, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AtomList atoms = Atoms(c.atoms);
    const Topology t = MakeTopology(atoms, c.starts, {}, Models::together);
    ASSERT_EQ(t.donors.size(), c.donors.size());
    for (std::size_t d = 0; d < c.donors.size(); ++d) {
      const DonorRoles& a = t.donors[d];
      const DonorRoles& b = c.donors[d];
      EXPECT_EQ(a.residue, b.residue);
      EXPECT_EQ(a.n, b.n);
      EXPECT_EQ(a.res_seq, b.res_seq);
      EXPECT_EQ(a.previous_c, b.previous_c);
      EXPECT_EQ(a.ca, b.ca);
      EXPECT_EQ(a.copy_of, b.copy_of);
      EXPECT_EQ(t.donor_of[static_cast<std::size_t>(b.residue)], static_cast<std::int32_t>(d));
    }
    ASSERT_EQ(t.acceptors.size(), c.acceptors.size());
    for (std::size_t k = 0; k < c.acceptors.size(); ++k) {
      EXPECT_EQ(t.acceptors[k].residue, c.acceptors[k].residue);
      EXPECT_EQ(t.acceptors[k].o, c.acceptors[k].o);
      EXPECT_EQ(t.acceptors[k].c, c.acceptors[k].c);
      EXPECT_EQ(t.acceptors[k].res_seq, c.acceptors[k].res_seq);
    }
    EXPECT_EQ(t.starts, c.starts);
  }
}

// Apart, a model's first atom starts a residue even where the reader's
// grouping ran on from the model before, and no role reaches into the next
// model: each model is a structure of its own.
TEST(topology, models_apart) {
  AtomList atoms = Atoms(13);
  for (ResUnit& atom : atoms) atom.resSeq = 7;  // one residue to the reader
  const ResidueStarts read_starts = {0};
  const ModelRuns runs = {{6, 2}, {11, 9}};  // atoms 0-5 model 1, 6-10 model 2, 11-12 model 9
  const Topology apart = MakeTopology(atoms, read_starts, runs, Models::apart);
  ASSERT_EQ(apart.segments.size(), 3u);
  EXPECT_EQ(apart.starts, (ResidueStarts{0, 6, 11}));
  const std::int32_t models[] = {1, 2, 9};
  for (std::size_t s = 0; s < 3; ++s) {
    const Segment& segment = apart.segments[s];
    EXPECT_EQ(segment.model, models[s]);
    EXPECT_EQ(segment.first_residue, s);
    EXPECT_EQ(segment.end_residue, s + 1);
    EXPECT_EQ(segment.first_donor, segment.end_donor);  // one residue: no donor
  }
  // Residue 2 (atoms 11 and 12) has no fourth atom within its model.
  ASSERT_EQ(apart.acceptors.size(), 2u);
  EXPECT_EQ(apart.acceptors[0].o, 3);
  EXPECT_EQ(apart.acceptors[1].o, 9);

  const Topology together = MakeTopology(atoms, read_starts, runs, Models::together);
  ASSERT_EQ(together.segments.size(), 1u);
  EXPECT_EQ(together.starts, read_starts);
  EXPECT_EQ(together.acceptors.size(), 1u);

  // A run from the very first atom names the first model's number.
  const Topology from_first = MakeTopology(atoms, read_starts, {{0, 4}}, Models::apart);
  ASSERT_EQ(from_first.segments.size(), 1u);
  EXPECT_EQ(from_first.segments[0].model, 4);
}

// One frame, one segment: the hydrogens of plus_h and the bonds of
// SearchBonds, to the bit, on one thread and on several with small blocks.
void ExpectSameAsLists(const char* fixture) {
  SCOPED_TRACE(fixture);
  Analysis lists = AnalyzeFile((std::string(QUELLTOR_TEST_DATA "/") + fixture).c_str());
  const Topology t = MakeTopology(lists.atoms, lists.starts, lists.models, Models::together);
  std::vector<float> xyz = FrameOf(lists.atoms);
  ASSERT_EQ(t.donors.size(), lists.hydrogens.size());
  for (const unsigned threads : {1u, 4u}) {
    SearchOptions options;
    options.threads = threads;
    options.block = 3;  // many blocks, so that several threads share them
    std::vector<float> placed(3 * t.donors.size());
    const std::vector<FrameBonds> frames = SearchFrames(t, xyz.data(), 1, placed.data(), options);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bonds, lists.bonds);
    EXPECT_EQ(frames[0].end == FrameEnd::angle_fault, lists.search == SearchEnd::angle_fault);
    for (std::size_t d = 0; d < t.donors.size(); ++d) {
      ASSERT_TRUE(SameBits(placed.data() + 3 * d, lists.hydrogens[d].coord.data()) ||
                  (std::isnan(placed[3 * d]) && std::isnan(lists.hydrogens[d].coord[0])))
          << "hydrogen " << d;
    }
    for (const HydrogenBond& bond : frames[0].bonds) {
      const AnnotatedBond a = lists.annotate(bond);
      const AnnotatedBond b =
          AnnotateFrameBond(bond, t, lists.atoms, lists.models, xyz.data(), placed.data());
      EXPECT_EQ(std::memcmp(&a.h_o, &b.h_o, sizeof a.h_o), 0);
      EXPECT_EQ(std::memcmp(&a.n_o, &b.n_o, sizeof a.n_o), 0);
      EXPECT_EQ(std::memcmp(&a.angle, &b.angle, sizeof a.angle), 0);
      EXPECT_TRUE(std::memcmp(&a.energy, &b.energy, sizeof a.energy) == 0 ||
                  (std::isnan(a.energy) && std::isnan(b.energy)));
      EXPECT_EQ(a.donor_atom, b.donor_atom);
      EXPECT_EQ(a.acceptor_atom, b.acceptor_atom);
      EXPECT_EQ(a.donor_model, b.donor_model);
      EXPECT_EQ(a.acceptor_model, b.acceptor_model);
    }
  }
}

TEST(frame_search, one_frame_is_the_search_of_the_lists) {
  for (const char* fixture :
       {"1crn.pdb", "1ubq.pdb", "pdb1avy.ent.gz", "1orc_insertion_codes.pdb", "short_residues.pdb",
        "nan_coordinates.pdb", "infinite_coordinates.pdb", "energy_infinite.pdb",
        "angle_fault.pdb", "one_point.pdb", "worked_example.pdb", "1l2y_two_models.pdb"})
    ExpectSameAsLists(fixture);
}

// Frames in order as if one at a time: a frame that ends in an angle fault
// keeps the bonds before the faulty pair, and the frames after it are not
// searched, whatever the number of threads.
TEST(frame_search, an_angle_fault_ends_the_frames_there) {
  // angle_fault.pdb ends in the fatal cosine; with its last two residues
  // moved far off, the same atoms search to the end.
  const Analysis bad = AnalyzeFile(QUELLTOR_TEST_DATA "/angle_fault.pdb");
  ASSERT_EQ(bad.search, SearchEnd::angle_fault);
  Analysis good;
  good.atoms = bad.atoms;
  for (std::size_t k = 32; k < good.atoms.size(); ++k) good.atoms[k].coord[0] += 500;
  AnalyzeAtoms(good);
  ASSERT_EQ(good.search, SearchEnd::complete);
  ASSERT_EQ(good.starts, bad.starts);
  ASSERT_FALSE(good.bonds.empty());
  ASSERT_NE(good.bonds, bad.bonds);
  const Topology t = MakeTopology(good.atoms, good.starts, {}, Models::together);
  std::vector<float> xyz;
  const AtomList& fine = good.atoms;
  for (const AtomList* frame : {&fine, &fine, &bad.atoms, &fine}) {
    const std::vector<float> one = FrameOf(*frame);
    xyz.insert(xyz.end(), one.begin(), one.end());
  }
  for (const unsigned threads : {1u, 2u, 8u}) {
    std::vector<float> placed(4 * 3 * t.donors.size());
    SearchOptions options;
    options.threads = threads;
    const std::vector<FrameBonds> frames = SearchFrames(t, xyz.data(), 4, placed.data(), options);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].end, FrameEnd::complete);
    EXPECT_EQ(frames[0].bonds, good.bonds);
    EXPECT_EQ(frames[1].end, FrameEnd::complete);
    EXPECT_EQ(frames[1].bonds, good.bonds);
    EXPECT_EQ(frames[2].end, FrameEnd::angle_fault);
    EXPECT_EQ(frames[2].bonds, bad.bonds);
    EXPECT_EQ(frames[3].end, FrameEnd::not_searched);
    EXPECT_TRUE(frames[3].bonds.empty());
  }
}

// PlaceHydrogen is pl_h on arrays: the same bits, NaN included.
TEST(frame_search, place_hydrogen_is_pl_h) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<std::vector<float>> points = {
      {0, 2, 0}, {0, 0, 0}, {2, 0, 0}, {-0.55f, 1.22f, 0}, {1.458f, 0, 0},
      {1, 0, 0}, {-1, 0, 0}, {nan, 0, 0}, {1e30f, -3, 7}, {0.1f, 0.2f, 0.3f}};
  for (const auto& c : points) {
    for (const auto& n : points) {
      for (const auto& ca : points) {
        std::vector<float> want(3);
        pl_h(c, n, ca, want);
        float got[3];
        PlaceHydrogen(c.data(), n.data(), ca.data(), got);
        for (int axis = 0; axis < 3; ++axis) {
          EXPECT_TRUE(std::memcmp(&want[axis], &got[axis], sizeof(float)) == 0 ||
                      (std::isnan(want[axis]) && std::isnan(got[axis])));
        }
      }
    }
  }
}

}  // namespace
}  // namespace quelltor
