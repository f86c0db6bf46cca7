#pragma once
// The atom record and the three lists that pass between the pipeline stages.

#include <cstdint>
#include <string>
#include <vector>

namespace quelltor {

/// One atom: the fields of a PDB ATOM record that the pipeline uses.
/// A plain value: copies are deep, and no two records share storage.
struct ResUnit {
  char chainID = ' ';        ///< chain identifier, as read (a blank stays a blank)
  char iCode = ' ';          ///< insertion code, as read
  std::int32_t resSeq = 0;   ///< residue sequence number
  std::vector<float> coord;  ///< x, y, z; exactly three elements once in a list
  std::string atomName;      ///< atom name in the reader's normalised form
  std::string resName;       ///< residue name without surrounding blanks
};

/// Atoms in file order, grouped by residue.
using AtomList = std::vector<ResUnit>;
/// Entry r: index in the atom list of the first atom of residue r.
using ResidueStarts = std::vector<std::int32_t>;
/// Entry k: the amide hydrogen of residue k + 1.
using HydrogenList = std::vector<ResUnit>;

}  // namespace quelltor
