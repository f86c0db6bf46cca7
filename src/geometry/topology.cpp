/*
 * Cuts a list of atoms into segments, one per model or one for all, and finds by position which
 * atoms of each residue take part in bonds. The segments come first, then the residue starts are
 * rebuilt to fit them, then the roles are assigned from both. Each segment ends up with half-open
 * ranges into the shared starts, donors and acceptors.
 */
#include <quelltor/geometry/topology.hpp>

namespace quelltor {

// The last segment stays open to the end of the atoms until a later run cuts it, so the runs must
// ascend. With 10 atoms and runs at 0 and 6, the segments are [0, 6) and [6, 10).
std::vector<Segment> SegmentsOf(const ModelRuns& runs, std::size_t atom_count, Models models) {
  std::vector<Segment> segments;
  Segment first;
  first.model = ModelOf(runs, 0);
  first.end_atom = atom_count;
  segments.push_back(first);
  if (models == Models::together) return segments;
  for (const ModelRun& run : runs) {
    const auto at = static_cast<std::size_t>(run.first_atom);
    // A run from the first atom only names the first segment's model.
    if (at == 0 || at >= atom_count) continue;
    segments.back().end_atom = at;
    Segment next;
    next.model = run.model;
    next.first_atom = at;
    next.end_atom = atom_count;
    segments.push_back(next);
  }
  return segments;
}

// One cursor k passes over the ascending starts for all segments together. Starts 0, 4, 9 with
// segments [0, 6) and [6, 10) give 0, 4, 6, 9 and the residue ranges [0, 2) and [2, 4).
ResidueStarts StartsOfSegments(const ResidueStarts& starts, std::vector<Segment>& segments) {
  ResidueStarts out;
  out.reserve(starts.size() + segments.size());
  std::size_t k = 0;
  for (Segment& segment : segments) {
    segment.first_residue = out.size();
    if (segment.first_atom == segment.end_atom) {
      // No atoms: the reader's lone start of an empty list, if it has one.
      for (; k < starts.size(); ++k) out.push_back(starts[k]);
    } else {
      // A model's first atom always starts a residue of its own.
      out.push_back(static_cast<std::int32_t>(segment.first_atom));
      for (; k < starts.size() && static_cast<std::size_t>(starts[k]) < segment.end_atom; ++k) {
        // A start equal to the segment's first atom is already in the list.
        if (static_cast<std::size_t>(starts[k]) > segment.first_atom) out.push_back(starts[k]);
      }
    }
    segment.end_residue = out.size();
  }
  return out;
}

void AssignPositionalRoles(const AtomList& atoms, Topology& topology) {
  const ResidueStarts& starts = topology.starts;
  topology.donors.clear();
  topology.acceptors.clear();
  // Nearly every residue is both: room for all at once, not by doubling.
  topology.donors.reserve(starts.size());
  topology.acceptors.reserve(starts.size());
  topology.donor_of.assign(starts.size(), kNoAtom);
  topology.acceptor_of.assign(starts.size(), kNoAtom);
  for (Segment& segment : topology.segments) {
    const std::size_t end = segment.end_atom;
    segment.first_donor = topology.donors.size();
    segment.first_acceptor = topology.acceptors.size();
    for (std::size_t r = segment.first_residue; r < segment.end_residue; ++r) {
      const auto start = static_cast<std::size_t>(starts[r]);
      const auto residue = static_cast<std::int32_t>(r);
      // The first residue of a segment has no predecessor in its model to supply previous_c, so it
      // is no donor.
      if (r > segment.first_residue) {
        const std::int32_t p = starts[r - 1];
        const std::int32_t q = starts[r];
        DonorRoles donor{residue, q, atoms[start].resSeq, kNoAtom, kNoAtom, kNoAtom};
        // As p < q, this one test keeps p + 2 inside the segment too.
        if (start + 2 < end) {
          donor.previous_c = p + 2;
          donor.ca = q + 1;
        } else {
          donor.copy_of = p;
        }
        topology.donor_of[r] = static_cast<std::int32_t>(topology.donors.size());
        topology.donors.push_back(donor);
      }
      // In segment [0, 6) with starts 0 and 4, residue 0 gets o = 3, while residue 1 gets no
      // acceptor because 4 + 3 is past the end.
      if (start + 3 < end) {
        const auto o = static_cast<std::int32_t>(start + 3);
        topology.acceptor_of[r] = static_cast<std::int32_t>(topology.acceptors.size());
        topology.acceptors.push_back(AcceptorRoles{residue, o, o - 1, atoms[start + 3].resSeq});
      }
    }
    segment.end_donor = topology.donors.size();
    segment.end_acceptor = topology.acceptors.size();
  }
}

Topology TopologyWithoutRoles(std::size_t atom_count, const ResidueStarts& starts,
                              const ModelRuns& runs, Models models) {
  Topology topology;
  topology.atom_count = atom_count;
  topology.segments = SegmentsOf(runs, atom_count, models);
  // Also fills in the residue ranges of the segments, which AssignPositionalRoles loops over.
  topology.starts = StartsOfSegments(starts, topology.segments);
  return topology;
}

Topology MakeTopology(const AtomList& atoms, const ResidueStarts& starts, const ModelRuns& runs,
                      Models models) {
  Topology topology = TopologyWithoutRoles(atoms.size(), starts, runs, models);
  AssignPositionalRoles(atoms, topology);
  return topology;
}

}  // namespace quelltor
