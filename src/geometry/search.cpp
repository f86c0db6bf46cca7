#include "geometry/search.hpp"

#include <cstddef>
#include <iostream>
#include <ostream>

#include "geometry/vector.hpp"

namespace quelltor {

SearchEnd SearchBonds(const AtomList& atoms, const ResidueStarts& starts,
                      const HydrogenList& hydrogens, const BondVisitor& on_bond) {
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
      const VertexAngle angle =
          AngleAtVertex(donor_n.coord, hydrogen.coord, acceptor.coord);
      if (angle.out_of_tolerance) return SearchEnd::angle_fault;
      if (double{angle.radians} > kBondAngleThreshold) {
        on_bond({static_cast<std::int32_t>(i + 1), donor_n.resSeq,
                 static_cast<std::int32_t>(j), acceptor.resSeq});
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
