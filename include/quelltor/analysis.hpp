#pragma once
// One structure through the whole pipeline, with every result as a value:
// what the tool's batch mode and the language bindings run per input.

#include <string>
#include <vector>

#include <quelltor/geometry/annotated_bond.hpp>
#include <quelltor/geometry/search.hpp>
#include <quelltor/structure/model_numbers.hpp>
#include <quelltor/structure/pdb_reader.hpp>
#include <quelltor/structure/res_unit.hpp>

namespace quelltor {

/// The lists of one structure and what came of them. The bonds are those of
/// the search up to where it ended; on a failed read, those of the atoms read
/// before the failure.
struct Analysis {
  ReadStatus read = ReadStatus::ok;
  std::string read_detail;  ///< reason of a read failure, or empty
  int open_error = 0;       ///< errno of a failed open (cannot_open), else 0
  SearchEnd search = SearchEnd::complete;
  AtomList atoms;
  ResidueStarts starts;
  ModelRuns models;
  HydrogenList hydrogens;
  std::vector<HydrogenBond> bonds;

  /// True when the structure was read whole and searched to the end.
  bool ok() const { return read == ReadStatus::ok && search == SearchEnd::complete; }
  /// The bond with its identities and geometry.
  AnnotatedBond annotate(const HydrogenBond& bond) const {
    return Annotate(bond, atoms, starts, hydrogens, models);
  }
};

/// Reads the file at `path` ("-" for standard input; PDB or mmCIF, plain or
/// gzip) with its model numbers, places the hydrogens and finds the bonds.
/// options.threads sets the worker threads of the read and of the hydrogen
/// placement as well as of the search. Prints nothing.
Analysis AnalyzeFile(const char* path, const SearchOptions& options = {});

/// How the tool's option mode analyses each input. The defaults are the
/// option mode's: whatever runs one input as option mode does (its rows, its
/// bond map, the page in the browser) builds on these, so that a new setting
/// or a changed default reaches all of them at once.
struct InputSettings {
  /// Worker threads for the input's read, placement and search: 0 for one
  /// per processor, 1 for the calling thread alone. The results are the
  /// same for every number.
  unsigned threads = 0;
};

/// One input as option mode analyses it, with `settings`: what its rows, its
/// bond map and its message are made from. Prints nothing.
Analysis AnalyzeInput(const char* path, const InputSettings& settings = {});

/// The first step of AnalyzeFile alone: the lists of the file at `path` with
/// their model numbers, and how the read ended; no hydrogens, no bonds.
Analysis ReadInput(const char* path, const ReadOptions& options = {});

/// Groups `analysis.atoms` (atoms in file order, as another library holds
/// them) into residues by the readers' rule, then places the hydrogens and
/// finds the bonds. `analysis.models` is left as the caller set it.
void AnalyzeAtoms(Analysis& analysis, const SearchOptions& options = {});

/// The residue start list of atoms in file order, by the readers' rule: a
/// record starts a residue when its resSeq or iCode differs from the record
/// before it.
ResidueStarts GroupResidues(const AtomList& atoms);

/// The message for a failure of the pipeline on `path`, without an end of
/// line: the read failure's ("Error in Opening PATH", "Error in Reading
/// PATH: reason"), or for the fatal angle error "Error, float Points2Angle()
/// in PATH"; empty when ok(). An angle fault outranks a read failure, as it
/// ends the tool's own run before the read failure is reported.
std::string FailureMessage(const Analysis& analysis, const char* path);

}  // namespace quelltor
