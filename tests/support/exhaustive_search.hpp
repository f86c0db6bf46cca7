#pragma once
// The bond search in its most straightforward form, kept as the reference
// that the grid search must match: every hydrogen against the fourth atom of
// every residue, in (i, j) order, with the same distance and angle tests and
// the same stop at the first out-of-tolerance cosine.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <quelltor/geometry/search.hpp>
#include <quelltor/geometry/vector.hpp>

namespace quelltor::test {

inline SearchEnd ExhaustiveSearch(const AtomList& atoms, const ResidueStarts& starts,
                                  const HydrogenList& hydrogens, std::vector<HydrogenBond>& bonds) {
  const std::size_t n_atoms = atoms.size();
  for (std::size_t i = 0; i < hydrogens.size() && i + 1 < starts.size(); ++i) {
    const auto donor_pos = static_cast<std::size_t>(starts[i + 1]);
    if (donor_pos >= n_atoms) continue;
    const ResUnit& hydrogen = hydrogens[i];
    const ResUnit& donor_n = atoms[donor_pos];
    for (std::size_t j = 0; j < starts.size(); ++j) {
      const std::size_t acceptor_pos = static_cast<std::size_t>(starts[j]) + 3;
      if (acceptor_pos >= n_atoms) continue;
      const ResUnit& acceptor = atoms[acceptor_pos];
      if (!(dist(hydrogen.coord, acceptor.coord) < kBondDistanceCutoff)) continue;
      const VertexAngle angle = AngleAtVertex(donor_n.coord, hydrogen.coord, acceptor.coord);
      if (angle.out_of_tolerance) return SearchEnd::angle_fault;
      if (double{angle.radians} > kBondAngleThreshold) {
        bonds.push_back({static_cast<std::int32_t>(i + 1), donor_n.resSeq,
                         static_cast<std::int32_t>(j), acceptor.resSeq});
      }
    }
  }
  return SearchEnd::complete;
}

}  // namespace quelltor::test
