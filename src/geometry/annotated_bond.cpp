#include <cmath>
#include <cstddef>

#include <quelltor/geometry/annotated_bond.hpp>
#include <quelltor/geometry/vector.hpp>

namespace quelltor {
namespace {

// Distance in double from float coordinates, for the energy.
double DistanceInDouble(const float* p, const float* q) {
  const double dx = double{q[0]} - double{p[0]};
  const double dy = double{q[1]} - double{p[1]};
  const double dz = double{q[2]} - double{p[2]};
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

constexpr double kPi = 3.14159265358979323846;

}  // namespace

AnnotatedBond Annotate(const HydrogenBond& bond, const AtomList& atoms, const ResidueStarts& starts,
                       const HydrogenList& hydrogens, const ModelRuns& models) {
  const auto donor_index = static_cast<std::size_t>(starts[static_cast<std::size_t>(bond.donor)]);
  const auto acceptor_start =
      static_cast<std::size_t>(starts[static_cast<std::size_t>(bond.acceptor)]);
  const ResUnit& n = atoms[donor_index];
  const ResUnit& c = atoms[acceptor_start + 2];
  const ResUnit& o = atoms[acceptor_start + 3];
  const ResUnit& h = hydrogens[static_cast<std::size_t>(bond.donor) - 1];

  AnnotatedBond annotated;
  annotated.bond = bond;
  annotated.donor_atom = &n;
  annotated.acceptor_atom = &o;
  annotated.donor_model = ModelOf(models, donor_index);
  annotated.acceptor_model = ModelOf(models, acceptor_start + 3);
  annotated.h_o = dist(h.coord.data(), o.coord.data());
  annotated.n_o = dist(n.coord.data(), o.coord.data());
  // The angle the search tested, recomputed: the same bits.
  const VertexAngle angle = AngleAtVertex(n.coord.data(), h.coord.data(), o.coord.data());
  annotated.angle = double{angle.radians} * 180.0 / kPi;
  const double on = DistanceInDouble(o.coord.data(), n.coord.data());
  const double ch = DistanceInDouble(c.coord.data(), h.coord.data());
  const double oh = DistanceInDouble(o.coord.data(), h.coord.data());
  const double cn = DistanceInDouble(c.coord.data(), n.coord.data());
  annotated.energy = kBondEnergyFactor * (1.0 / on + 1.0 / ch - 1.0 / oh - 1.0 / cn);
  return annotated;
}

}  // namespace quelltor
