#include <quelltor/geometry/hydrogen.hpp>

#include <cstddef>

#include <quelltor/geometry/vector.hpp>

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
  // The sum, the quotient and the last sum are single operations on floats:
  // the float operations round them exactly as the extended ones followed
  // by a rounding to float do (64 >= 2 * 24 + 2 makes the double rounding
  // innocuous).
  float bisector[3];
  for (int axis = 0; axis < 3; ++axis) bisector[axis] = u1[axis] + u2[axis];
  const float length = dist(origin, bisector);
  for (int axis = 0; axis < 3; ++axis) hydrogen[axis] = n[axis] + bisector[axis] / length;
  return 1;
}

int plus_h(const AtomList& atoms, const ResidueStarts& starts,
           HydrogenList& hydrogens) {
  if (starts.size() < 2) return 1;
  hydrogens.reserve(hydrogens.size() + starts.size() - 1);
  // The records lie far apart in a large list: ask for residue i + 1's first
  // record ahead of use.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    if (i + 1 + kAhead < starts.size()) {
      const auto ahead = static_cast<std::size_t>(starts[i + 1 + kAhead]);
      if (ahead < atoms.size()) __builtin_prefetch(&atoms[ahead]);
    }
    const auto p = static_cast<std::size_t>(starts[i]);
    const auto q = static_cast<std::size_t>(starts[i + 1]);
    if (q + 2 < atoms.size()) {
      const ResUnit& nitrogen = atoms[q];
      ResUnit entry{nitrogen.chainID,      nitrogen.iCode,   nitrogen.resSeq,
                    std::vector<float>(3), std::string("H"), nitrogen.resName};
      pl_h(atoms[p + 2].coord, nitrogen.coord, atoms[q + 1].coord, entry.coord);
      hydrogens.push_back(std::move(entry));
    } else {
      const ResUnit& first = atoms[p];
      hydrogens.push_back(ResUnit{first.chainID, first.iCode, first.resSeq, first.coord,
                                  std::string("H"), first.resName});
    }
  }
  return 1;
}

}  // namespace quelltor
