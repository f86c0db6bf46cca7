#include "geometry/search.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <ostream>

#include "geometry/acceptor_grid.hpp"
#include "geometry/vector.hpp"

namespace quelltor {
namespace {

bool IsFinite(const std::vector<float>& c) {
  return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]);
}

// A float difference beyond 3 on one axis means an exact difference beyond 3
// (rounding is monotonic and 3 is a float), and then dist() >= 3: a cheap and
// exact first test before the extended-precision distance.
bool OutsideBox(const float h[3], const float a[3]) {
  return std::fabs(a[0] - h[0]) > kBondDistanceCutoff ||
         std::fabs(a[1] - h[1]) > kBondDistanceCutoff ||
         std::fabs(a[2] - h[2]) > kBondDistanceCutoff;
}

}  // namespace

SearchEnd SearchBonds(const AtomList& atoms, const ResidueStarts& starts,
                      const HydrogenList& hydrogens, const BondVisitor& on_bond) {
  const std::size_t n_atoms = atoms.size();
  const AcceptorGrid grid(atoms, starts);
  std::vector<std::uint32_t> near;  // residues j that pass the distance test
  for (std::size_t i = 0; i < hydrogens.size() && i + 1 < starts.size(); ++i) {
    const auto donor_pos = static_cast<std::size_t>(starts[i + 1]);
    if (donor_pos >= n_atoms) continue;
    const ResUnit& hydrogen = hydrogens[i];
    // A hydrogen with a coordinate that is not finite passes no distance test.
    if (!IsFinite(hydrogen.coord)) continue;
    const float* h = hydrogen.coord.data();
    near.clear();
    grid.ForEachNear(h, [&](const GridAcceptor& acceptor) {
      if (OutsideBox(h, acceptor.xyz)) return;
      if (dist(h, acceptor.xyz) < kBondDistanceCutoff) near.push_back(acceptor.residue);
    });
    // The distance test has no effect of its own, so only the pairs that pass
    // it need the order of the exhaustive loop: ascending j. The angle, its
    // fatal cosine and the bond lines then come exactly as they would there.
    std::sort(near.begin(), near.end());
    const ResUnit& donor_n = atoms[donor_pos];
    for (const std::uint32_t j : near) {
      const ResUnit& acceptor = atoms[static_cast<std::size_t>(starts[j]) + 3];
      const VertexAngle angle = AngleAtVertex(donor_n.coord, hydrogen.coord, acceptor.coord);
      if (angle.out_of_tolerance) return SearchEnd::angle_fault;
      if (double{angle.radians} > kBondAngleThreshold) {
        on_bond({static_cast<std::int32_t>(i + 1), donor_n.resSeq, static_cast<std::int32_t>(j),
                 acceptor.resSeq});
      }
    }
  }
  return SearchEnd::complete;
}

std::vector<HydrogenBond> FindBonds(const AtomList& atoms,
                                    const ResidueStarts& starts,
                                    const HydrogenList& hydrogens,
                                    SearchEnd* end) {
  std::vector<HydrogenBond> bonds;
  const SearchEnd how = SearchBonds(
      atoms, starts, hydrogens,
      [&bonds](const HydrogenBond& bond) { bonds.push_back(bond); });
  if (end) *end = how;
  return bonds;
}

void WriteBondLine(std::ostream& out, const HydrogenBond& bond) {
  out << "hydrogen bond between: N of " << bond.donor << " (seq "
      << bond.donor_seq << " ) and O of " << bond.acceptor << " (seq "
      << bond.acceptor_seq << " )\n";
}

int cal_h(const AtomList& atoms, const ResidueStarts& starts,
          const HydrogenList& hydrogens) {
  const SearchEnd end =
      SearchBonds(atoms, starts, hydrogens, [](const HydrogenBond& bond) {
        WriteBondLine(std::cout, bond);
        std::cout.flush();
      });
  if (end == SearchEnd::angle_fault) FatalAngleError();
  return 1;
}

}  // namespace quelltor
