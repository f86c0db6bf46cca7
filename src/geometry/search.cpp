#include "geometry/search.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <ostream>

#include "geometry/acceptor_grid.hpp"
#include "geometry/bond_lines.hpp"
#include "geometry/vector.hpp"

namespace quelltor {
namespace {

bool IsFinite(const std::vector<float>& c) {
  return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]);
}

// A first test in double precision that settles nearly every pair exactly.
// Its sum of squares s is within a relative 6e-16 of the exact sum S (the
// differences and squares of floats neither overflow nor underflow in
// double); dist()'s float-rounded sum is within a relative 1.8e-7 of S, plus
// far below 1e-40 where float underflows, and dist() < 3 exactly when that
// sum is below 9. So s below 9 (1 - 2^-16) means dist() < 3, s at or above
// 9 (1 + 2^-16) means dist() >= 3 (also for NaN), and only the pairs in
// between take the extended-precision distance itself.
constexpr double kSurelyNear = 9.0 * (1.0 - 1.0 / 65536);
constexpr double kSurelyFar = 9.0 * (1.0 + 1.0 / 65536);

bool PassesDistance(const float h[3], const float a[3]) {
  const double dx = double{a[0]} - h[0];
  const double dy = double{a[1]} - h[1];
  const double dz = double{a[2]} - h[2];
  const double s = dx * dx + dy * dy + dz * dz;
  if (!(s < kSurelyFar)) return false;
  return s < kSurelyNear || dist(h, a) < kBondDistanceCutoff;
}

}  // namespace

SearchEnd SearchBonds(const AtomList& atoms, const ResidueStarts& starts,
                      const HydrogenList& hydrogens, const BondVisitor& on_bond) {
  const std::size_t n_atoms = atoms.size();
  const AcceptorGrid grid(atoms, starts);
  std::vector<const GridAcceptor*> near;  // the acceptors that pass the distance test
  // The donor records lie far apart in a large list: ask for them ahead of
  // use, the record first and, once it has arrived, its coordinates.
  constexpr std::size_t kAhead = 16;
  auto donor_of = [&](std::size_t i) -> const ResUnit* {
    if (i + 1 >= starts.size()) return nullptr;
    const auto position = static_cast<std::size_t>(starts[i + 1]);
    return position < n_atoms ? &atoms[position] : nullptr;
  };
  for (std::size_t i = 0; i < hydrogens.size() && i + 1 < starts.size(); ++i) {
    if (const ResUnit* ahead = donor_of(i + kAhead)) __builtin_prefetch(ahead);
    if (const ResUnit* soon = donor_of(i + kAhead / 2)) __builtin_prefetch(soon->coord.data());
    const auto donor_pos = static_cast<std::size_t>(starts[i + 1]);
    if (donor_pos >= n_atoms) continue;
    const ResUnit& hydrogen = hydrogens[i];
    // A hydrogen with a coordinate that is not finite passes no distance test.
    if (!IsFinite(hydrogen.coord)) continue;
    const float* h = hydrogen.coord.data();
    near.clear();
    grid.ForEachNear(h, [&](const GridAcceptor& acceptor) {
      if (PassesDistance(h, acceptor.xyz)) near.push_back(&acceptor);
    });
    if (near.empty()) continue;
    // The distance test has no effect of its own, so only the pairs that pass
    // it need the order of the exhaustive loop: ascending j. The angle, its
    // fatal cosine and the bond lines then come exactly as they would there.
    std::sort(near.begin(), near.end(),
              [](const GridAcceptor* a, const GridAcceptor* b) { return a->residue < b->residue; });
    const ResUnit& donor_n = atoms[donor_pos];
    for (const GridAcceptor* acceptor : near) {
      const VertexAngle angle = AngleAtVertex(donor_n.coord.data(), h, acceptor->xyz);
      if (angle.out_of_tolerance) return SearchEnd::angle_fault;
      if (double{angle.radians} > kBondAngleThreshold) {
        on_bond({static_cast<std::int32_t>(i + 1), donor_n.resSeq,
                 static_cast<std::int32_t>(acceptor->residue), acceptor->res_seq});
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
  SearchEnd end;
  {
    BondLineWriter out(std::cout, ::isatty(STDOUT_FILENO) == 1);
    end = SearchBonds(atoms, starts, hydrogens,
                      [&out](const HydrogenBond& bond) { out.write(bond); });
  }  // every line is on standard output before anything else is
  if (end == SearchEnd::angle_fault) FatalAngleError();
  return 1;
}

}  // namespace quelltor
