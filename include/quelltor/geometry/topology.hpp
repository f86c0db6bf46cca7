#pragma once
// What stays the same from frame to frame: the residues, the atoms that play
// each part in the search, and the stretches of atoms searched on their own.
//
// A frame is then only coordinates (x, y, z of every atom, float): the
// models of a file searched apart and the frames of a trajectory go through
// the same per-frame steps, which read atoms by these indices and build no
// record per atom.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <quelltor/structure/model_numbers.hpp>
#include <quelltor/structure/res_unit.hpp>

namespace quelltor {

/// How the models of a structure are searched.
enum class Models {
  together,  ///< as one structure: every hydrogen against every acceptor
  apart,     ///< each model on its own, as if it were a file of its own
};

/// An index that names no atom.
inline constexpr std::int32_t kNoAtom = -1;

/// A residue whose N can give a hydrogen bond, and the atoms its hydrogen is
/// placed from.
struct DonorRoles {
  std::int32_t residue;     ///< its residue number
  std::int32_t n;           ///< its N, where the angle is taken
  std::int32_t res_seq;     ///< resSeq of that N, as the bond reports it
  std::int32_t previous_c;  ///< the C before it; kNoAtom when the hydrogen is a copy
  std::int32_t ca;          ///< its CA; kNoAtom when the hydrogen is a copy
  std::int32_t copy_of;     ///< the atom whose position a copied hydrogen takes
  /// The C before must lie within kLongestPeptideBond of the N on the frame
  /// (roles by name): farther, the donor has no hydrogen there.
  bool checks_bond = false;
};

/// A residue whose O can take a hydrogen bond.
struct AcceptorRoles {
  std::int32_t residue;  ///< its residue number
  std::int32_t o;        ///< the acceptor atom
  std::int32_t c;        ///< the C of the energy
  std::int32_t res_seq;  ///< resSeq of the acceptor atom, as the bond reports it
};

/// Atoms, residues, donors and acceptors that are searched against each
/// other and nothing else: a model searched apart, or a whole structure.
/// Each range is [first, end) of its list; the residues of a segment follow
/// each other, and so do its donors and its acceptors, by residue.
struct Segment {
  std::int32_t model = 1;  ///< model number of its atoms
  std::size_t first_atom = 0, end_atom = 0;
  std::size_t first_residue = 0, end_residue = 0;
  std::size_t first_donor = 0, end_donor = 0;
  std::size_t first_acceptor = 0, end_acceptor = 0;
};

/// Everything the search needs besides coordinates. Residue numbers run over
/// the whole atom list, segment after segment, as in the bonds.
struct Topology {
  std::size_t atom_count = 0;
  ResidueStarts starts;                   ///< first atom of each residue
  std::vector<Segment> segments;          ///< in atom order
  std::vector<DonorRoles> donors;         ///< ascending residue
  std::vector<AcceptorRoles> acceptors;   ///< ascending residue
  std::vector<std::int32_t> donor_of;     ///< per residue: its entry in donors, or kNoAtom
  std::vector<std::int32_t> acceptor_of;  ///< per residue: its entry in acceptors, or kNoAtom
};

/// The stretches of `atom_count` atoms that are searched on their own: the
/// runs of one model number (a model is a run of consecutive atoms of one
/// number) when `models` is apart, else one of all atoms, with the model of
/// its first atom. A list without atoms has one empty segment.
std::vector<Segment> SegmentsOf(const ModelRuns& runs, std::size_t atom_count, Models models);

/// The residue start list when every segment is grouped on its own: the
/// reader's `starts` (by resSeq and iCode over the whole list) with a start
/// added at every segment's first atom, where a model begins inside what the
/// reader took as one residue. Fills the residue ranges of `segments`.
ResidueStarts StartsOfSegments(const ResidueStarts& starts, std::vector<Segment>& segments);

/// The role builder of the positional convention: inside each residue the
/// atom at +0 is N, +1 CA, +2 C and +3 O, whichever atoms stand there, and
/// no position reaches past the end of the residue's segment. Every residue
/// but the first of its segment is a donor; its hydrogen is placed from the
/// C of the residue before and its own N and CA when the segment has an atom
/// at its start + 2, and is otherwise a copy of the residue before's first
/// atom. Every residue with an atom at its start + 3 is an acceptor. Reads
/// resSeq of `atoms` (the list the starts index); fills the donor and
/// acceptor ranges of the segments.
void AssignPositionalRoles(const AtomList& atoms, Topology& topology);

/// The segments and residue starts of `atom_count` atoms grouped into
/// `starts`, with model numbers `runs`, for a role builder to fill
/// (AssignPositionalRoles, AssignNamedRoles).
Topology TopologyWithoutRoles(std::size_t atom_count, const ResidueStarts& starts,
                              const ModelRuns& runs, Models models);

/// The topology of `atoms` as a reader (or GroupResidues) grouped them into
/// `starts`, with model numbers `runs`: segments, residue starts, and the
/// roles of the positional convention.
Topology MakeTopology(const AtomList& atoms, const ResidueStarts& starts, const ModelRuns& runs,
                      Models models);

}  // namespace quelltor
