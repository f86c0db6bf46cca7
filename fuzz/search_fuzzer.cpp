// Hydrogen placement and the grid search on coordinates that no text reader
// would make easily: any float bit pattern, and clusters around the values
// where the grid's reasoning is tight (cell faces, the index clamp at
// +-2^22 A, coordinates whose float spacing is 1 or more, the largest
// floats, infinities, NaN, subnormals).
//
// The structure is decoded from the bytes: residues of 1 to 6 atoms, each
// coordinate an anchor plus a small step, or raw bits. The grid search must
// give exactly the bonds and the end of the exhaustive all-pairs search, on
// the calling thread and on worker threads; and so must the search of the
// atoms as a frame of coordinates on their topology (the path of models
// apart, trajectories and atoms by name), with the roles by position.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include <quelltor/geometry/frame_search.hpp>
#include <quelltor/geometry/hbond.hpp>
#include <quelltor/geometry/topology.hpp>

#include "fuzz_support.hpp"
#include "support/exhaustive_search.hpp"

namespace quelltor::fuzz {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Places where a pair of nearby atoms tests the grid's edges.
constexpr float kAnchors[] = {
    0.0f,        4.0f,         -4.0f,      1.0f,        3.0f,       -3.0f,    7.0f,
    16777216.0f, -16777216.0f, 4194304.0f, -4194304.0f, 4194300.0f, 1e7f,     -1e7f,
    8388608.0f,  33554432.0f,  1e30f,      -1e30f,      3.4e38f,    -3.4e38f, kInf,
    -kInf,       1e-40f,       1000.0f,    -1000.0f,    123.25f,    -0.0f,    262144.0f,
};
constexpr std::size_t kAnchorCount = sizeof kAnchors / sizeof kAnchors[0];

float Coordinate(Bytes& in, float anchor) {
  const std::uint8_t how = in.byte();
  switch (how % 8) {
    case 0:
      return in.float_bits();
    case 1:
      return std::numeric_limits<float>::quiet_NaN();
    case 2: {
      // The neighbouring floats of the anchor.
      float v = anchor;
      const int steps = static_cast<std::int8_t>(in.byte());
      for (int k = 0; k < (steps < 0 ? -steps : steps) % 8; ++k)
        v = std::nextafter(v, steps < 0 ? -kInf : kInf);
      return v;
    }
    default:
      // A step of 1/16 A up to +-8 A from the anchor: close enough for bonds.
      return anchor + static_cast<float>(static_cast<std::int8_t>(in.byte())) / 16.0f;
  }
}

}  // namespace
}  // namespace quelltor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelltor;
  using namespace quelltor::fuzz;
  Bytes in(data, size);
  AtomList atoms;
  ResidueStarts starts;
  const std::size_t anchor_choices = 1 + in.byte() % 3;  // few anchors: more atoms close together
  float anchor_set[3][3];
  for (std::size_t a = 0; a < anchor_choices; ++a)
    for (float& axis : anchor_set[a]) axis = kAnchors[in.byte() % kAnchorCount];
  while (!in.empty() && atoms.size() < 4000) {
    const std::uint8_t shape = in.byte();
    const std::size_t count = 1 + shape % 6;
    const float* anchor = anchor_set[(shape / 6) % anchor_choices];
    starts.push_back(static_cast<std::int32_t>(atoms.size()));
    for (std::size_t k = 0; k < count; ++k) {
      ResUnit atom;
      atom.resSeq = static_cast<std::int32_t>(starts.size()) - 1000;
      atom.coord = {Coordinate(in, anchor[0]), Coordinate(in, anchor[1]),
                    Coordinate(in, anchor[2])};
      atoms.push_back(std::move(atom));
    }
  }
  if (starts.empty()) starts.push_back(0);

  HydrogenList hydrogens;
  plus_h(atoms, starts, hydrogens);
  FUZZ_CHECK(hydrogens.size() == (starts.size() < 2 ? 0 : starts.size() - 1));

  SearchEnd end;
  const std::vector<HydrogenBond> bonds = FindBonds(atoms, starts, hydrogens, &end);
  std::vector<HydrogenBond> reference;
  const SearchEnd reference_end = test::ExhaustiveSearch(atoms, starts, hydrogens, reference);
  FUZZ_CHECK(end == reference_end);
  FUZZ_CHECK(bonds == reference);

  // The same on worker threads, with blocks of a few hydrogens and a bond
  // limit that sends some of them back to the calling thread.
  SearchOptions options;
  options.threads = 2 + static_cast<unsigned>(size % 3);
  options.block = 1 + size % 7;
  options.block_bonds = 1 + size % 5;
  std::vector<HydrogenBond> threaded;
  const SearchEnd threaded_end = SearchBonds(
      atoms, starts, hydrogens, [&threaded](const HydrogenBond& bond) { threaded.push_back(bond); },
      options);
  FUZZ_CHECK(threaded_end == reference_end);
  FUZZ_CHECK(threaded == reference);

  const Topology topology = MakeTopology(atoms, starts, {}, Models::together);
  std::vector<float> xyz;
  for (const ResUnit& atom : atoms) xyz.insert(xyz.end(), atom.coord.begin(), atom.coord.end());
  std::vector<float> placed(3 * topology.donors.size());
  for (const SearchOptions& frame_options : {SearchOptions{}, options}) {
    const std::vector<FrameBonds> frame =
        SearchFrames(topology, xyz.data(), 1, placed.data(), frame_options);
    FUZZ_CHECK(frame.size() == 1);
    FUZZ_CHECK((frame[0].end == FrameEnd::angle_fault) == (reference_end == SearchEnd::angle_fault));
    FUZZ_CHECK(frame[0].bonds == reference);
  }
  return 0;
}
