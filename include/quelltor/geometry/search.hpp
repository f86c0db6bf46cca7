#pragma once
// The backbone hydrogen-bond search and its report.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <vector>

#include <quelltor/geometry/vector.hpp>
#include <quelltor/structure/res_unit.hpp>

namespace quelltor {

/// A bond needs a hydrogen-acceptor distance below this (single precision).
inline constexpr float kBondDistanceCutoff = 3.0f;
/// ...and an N-H...O angle above this, in radians: 0.666666 * PI evaluated in
/// double precision, 2.0943929073343277, just under 120 degrees.
inline constexpr double kBondAngleThreshold = 0.666666 * double{PI};

/// One reported bond: residue numbers are 0-based positions in the residue
/// start list, sequence numbers the resSeq of the atoms used.
struct HydrogenBond {
  std::int32_t donor;         ///< residue that carries the N-H
  std::int32_t donor_seq;     ///< resSeq of the donor N
  std::int32_t acceptor;      ///< residue whose fourth atom is the O
  std::int32_t acceptor_seq;  ///< resSeq of the acceptor atom
  friend bool operator==(const HydrogenBond& a, const HydrogenBond& b) {
    return a.donor == b.donor && a.donor_seq == b.donor_seq && a.acceptor == b.acceptor &&
           a.acceptor_seq == b.acceptor_seq;
  }
};

/// How a search ended.
enum class SearchEnd {
  complete,     ///< every pair was examined
  angle_fault,  ///< a cosine beyond the clamp's tolerance stopped the search
};

using BondVisitor = std::function<void(const HydrogenBond&)>;

/// How SearchBonds shares out its work. The bonds, their order and the end
/// of the search are the same for every choice.
struct SearchOptions {
  /// Worker threads: 0 for one per processor, at most kMostSearchThreads;
  /// 1 searches on the calling thread alone.
  unsigned threads = 0;
  /// Hydrogens in a unit of work. Structures of fewer than two units are
  /// searched on the calling thread.
  std::size_t block = 2048;
  /// Most bonds a worker keeps for one unit; a unit with more (crowded,
  /// superposed atoms) is searched again on the calling thread, so that the
  /// memory held stays bounded whatever the number of bonds.
  std::size_t block_bonds = std::size_t{1} << 16;
};

/// The most worker threads the search starts.
inline constexpr unsigned kMostSearchThreads = 8;

/// Tests hydrogen i against the fourth atom of every residue j and passes
/// each bond to `on_bond`, by donor and then acceptor, ascending. Stops at the
/// first out-of-tolerance cosine, after the bonds of the pairs before it.
/// Prints nothing. `on_bond` is called on the calling thread only; large
/// structures are searched by worker threads meanwhile.
SearchEnd SearchBonds(const AtomList& atoms, const ResidueStarts& starts,
                      const HydrogenList& hydrogens, const BondVisitor& on_bond,
                      const SearchOptions& options = {});

/// SearchBonds collected into a list.
std::vector<HydrogenBond> FindBonds(const AtomList& atoms, const ResidueStarts& starts,
                                    const HydrogenList& hydrogens, SearchEnd* end = nullptr);

/// Writes "hydrogen bond between: N of 2 (seq 9 ) and O of 0 (seq 7 )"
/// and an end of line, without flushing.
void WriteBondLine(std::ostream& out, const HydrogenBond& bond);

/// Prints every bond on standard output, through a buffer that is flushed at
/// the end (and after every line when standard output is a terminal). On an
/// out-of-tolerance cosine it flushes the lines before it and ends the
/// process (FatalAngleError). Returns 1. The environment variable
/// QUELLTOR_THREADS, a number from 1 up, sets the search's worker threads.
int cal_h(const AtomList& atoms, const ResidueStarts& starts, const HydrogenList& hydrogens);

}  // namespace quelltor
