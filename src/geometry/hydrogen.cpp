#include "geometry/hydrogen.hpp"

#include <cstddef>

#include "geometry/vector.hpp"

namespace quelltor {
namespace {

using Wide = long double;

// (to - from) / length for each axis, each quotient rounded to float.
void unit_towards(const std::vector<float>& from, const std::vector<float>& to,
                  float length, float out[3]) {
  for (int axis = 0; axis < 3; ++axis) {
    out[axis] = static_cast<float>((Wide{to[axis]} - from[axis]) / length);
  }
}

}  // namespace

int pl_h(const std::vector<float>& previous_c, const std::vector<float>& n,
         const std::vector<float>& ca, std::vector<float>& hydrogen) {
  const float to_c = dist(previous_c, n);
  const float to_ca = dist(ca, n);
  float u1[3];
  float u2[3];
  unit_towards(previous_c, n, to_c, u1);
  unit_towards(ca, n, to_ca, u2);
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  float bisector[3];
  for (int axis = 0; axis < 3; ++axis) {
    bisector[axis] = static_cast<float>(Wide{u1[axis]} + u2[axis]);
  }
  const float length = dist(origin, bisector);
  for (int axis = 0; axis < 3; ++axis) {
    const float step = static_cast<float>(Wide{bisector[axis]} / length);
    hydrogen[axis] = static_cast<float>(Wide{n[axis]} + step);
  }
  return 1;
}

int plus_h(const AtomList& atoms, const ResidueStarts& starts,
           HydrogenList& hydrogens) {
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    const auto p = static_cast<std::size_t>(starts[i]);
    const auto q = static_cast<std::size_t>(starts[i + 1]);
    if (q + 2 < atoms.size()) {
      ResUnit entry = atoms[q];
      pl_h(atoms[p + 2].coord, atoms[q].coord, atoms[q + 1].coord, entry.coord);
      entry.atomName = "H";
      hydrogens.push_back(std::move(entry));
    } else {
      ResUnit entry = atoms[p];
      entry.atomName = "H";
      hydrogens.push_back(std::move(entry));
    }
  }
  return 1;
}

}  // namespace quelltor
