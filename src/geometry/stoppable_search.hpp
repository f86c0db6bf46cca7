#pragma once
// The bond search with a visitor that may end it early: the tool stops
// searching once its output can no longer be written.

#include <functional>

#include <quelltor/geometry/search.hpp>
#include <quelltor/geometry/topology.hpp>

namespace quelltor {

/// Takes one bond; returns false to end the search.
using StoppingVisitor = std::function<bool(const HydrogenBond&)>;

/// How a search with a stopping visitor ended.
enum class StoppableEnd {
  complete,     ///< every pair was examined
  angle_fault,  ///< a cosine beyond the clamp's tolerance stopped the search
  stopped,      ///< the visitor returned false
};

/// SearchBonds, whose visitor may end it: once `on_bond` returns false it is
/// not called again, the worker threads are stopped and the search returns.
StoppableEnd SearchBondsUntil(const AtomList& atoms, const ResidueStarts& starts,
                              const HydrogenList& hydrogens, const StoppingVisitor& on_bond,
                              const SearchOptions& options = {});

/// SearchSegment with a visitor that may end it, as SearchBondsUntil.
StoppableEnd SearchSegmentUntil(const Topology& topology, const Segment& segment,
                                const float* xyz, const float* hydrogens,
                                const StoppingVisitor& on_bond, const SearchOptions& options = {});

/// The search options that the environment variable QUELLTOR_THREADS asks
/// for: a whole number from 1 up sets the threads (more than
/// kMostSearchThreads counts as that many); unset or anything else leaves 0,
/// one per processor.
SearchOptions SearchOptionsFromEnvironment();

}  // namespace quelltor
