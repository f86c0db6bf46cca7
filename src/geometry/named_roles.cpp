#include <quelltor/geometry/named_roles.hpp>
#include <quelltor/geometry/vector.hpp>

namespace quelltor {
namespace {

// The backbone atoms of one residue, of its first conformer.
struct Backbone {
  std::int32_t n = kNoAtom;
  std::int32_t ca = kNoAtom;
  std::int32_t c = kNoAtom;
  std::int32_t o = kNoAtom;
  std::int32_t h = kNoAtom;
  bool complete() const { return n != kNoAtom && ca != kNoAtom && c != kNoAtom && o != kNoAtom; }
};

void Take(std::int32_t& slot, std::int32_t atom) {
  if (slot == kNoAtom) slot = atom;
}

// The backbone of the residue of atoms [begin, end); `alt` walks the marks
// in step, and the atoms of later conformers are counted into `set_aside`.
Backbone BackboneOf(const AtomList& atoms, std::size_t begin, std::size_t end,
                    const AltLocs& alt_locs, std::size_t& alt, SetAside& set_aside) {
  Backbone backbone;
  char first = ' ';
  for (std::size_t a = begin; a < end; ++a) {
    while (alt < alt_locs.size() && static_cast<std::size_t>(alt_locs[alt].atom) < a) ++alt;
    const char alt_loc = alt < alt_locs.size() && static_cast<std::size_t>(alt_locs[alt].atom) == a
                             ? alt_locs[alt].alt_loc
                             : ' ';
    if (alt_loc != ' ') {
      if (first == ' ') first = alt_loc;
      if (alt_loc != first) {
        ++set_aside.alternate_atoms;
        continue;
      }
    }
    const std::string& name = atoms[a].atomName;
    const auto atom = static_cast<std::int32_t>(a);
    if (name == "N") {
      Take(backbone.n, atom);
    } else if (name == "CA") {
      Take(backbone.ca, atom);
    } else if (name == "C") {
      Take(backbone.c, atom);
    } else if (name == "O") {
      Take(backbone.o, atom);
    } else if (name == "H" || name == "HN") {
      Take(backbone.h, atom);
    }
  }
  return backbone;
}

}  // namespace

SetAside AssignNamedRoles(const AtomList& atoms, const ModelRuns& runs, const AltLocs& alt_locs,
                          Hydrogens hydrogens, Topology& topology) {
  const ResidueStarts& starts = topology.starts;
  SetAside set_aside;
  topology.donors.clear();
  topology.acceptors.clear();
  topology.donor_of.assign(starts.size(), kNoAtom);
  topology.acceptor_of.assign(starts.size(), kNoAtom);
  std::size_t alt = 0;
  for (Segment& segment : topology.segments) {
    segment.first_donor = topology.donors.size();
    segment.first_acceptor = topology.acceptors.size();
    Backbone before;  // of the residue before, in this segment
    for (std::size_t r = segment.first_residue; r < segment.end_residue; ++r) {
      const auto begin = static_cast<std::size_t>(starts[r]);
      const std::size_t end =
          r + 1 < segment.end_residue ? static_cast<std::size_t>(starts[r + 1]) : segment.end_atom;
      const Backbone backbone = BackboneOf(atoms, begin, end, alt_locs, alt, set_aside);
      const auto residue = static_cast<std::int32_t>(r);
      if (!backbone.complete()) {
        if (begin < end) ++set_aside.incomplete_residues;
        before = backbone;
        continue;
      }
      const ResUnit& n = atoms[static_cast<std::size_t>(backbone.n)];
      topology.acceptor_of[r] = static_cast<std::int32_t>(topology.acceptors.size());
      topology.acceptors.push_back(AcceptorRoles{
          residue, backbone.o, backbone.c, atoms[static_cast<std::size_t>(backbone.o)].resSeq});
      DonorRoles donor{residue, backbone.n, n.resSeq, kNoAtom, kNoAtom, kNoAtom};
      bool is_donor = false;
      if (n.resName == "PRO") {
        // No amide hydrogen.
      } else if (hydrogens == Hydrogens::file && backbone.h != kNoAtom) {
        donor.copy_of = backbone.h;
        is_donor = true;
      } else if (r > segment.first_residue && before.complete()) {
        const ResUnit& c = atoms[static_cast<std::size_t>(before.c)];
        const bool chained = c.chainID == n.chainID &&
                             ModelOf(runs, static_cast<std::size_t>(before.c)) ==
                                 ModelOf(runs, static_cast<std::size_t>(backbone.n));
        if (chained) {
          // The distance is a frame's: each frame checks it where it places
          // the hydrogen, and these coordinates (where the atoms have them)
          // count the breaks.
          donor.previous_c = before.c;
          donor.ca = backbone.ca;
          donor.checks_bond = true;
          is_donor = true;
          if (c.coord.size() == 3 && n.coord.size() == 3 &&
              !(dist(c.coord, n.coord) <= kLongestPeptideBond))
            ++set_aside.breaks;
        } else {
          ++set_aside.breaks;
        }
      }
      if (is_donor) {
        topology.donor_of[r] = static_cast<std::int32_t>(topology.donors.size());
        topology.donors.push_back(donor);
      }
      before = backbone;
    }
    segment.end_donor = topology.donors.size();
    segment.end_acceptor = topology.acceptors.size();
  }
  return set_aside;
}

}  // namespace quelltor
