#pragma once
// The bond map: a picture of one structure's bonds, acceptor residue against
// donor residue, as a self-contained SVG document.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <quelltor/analysis.hpp>

namespace quelltor {

/// The whole SVG document for the bonds of `analysis`, titled with `name`
/// (the input as the user gave it) and the counts.
std::string BondMapSvg(const Analysis& analysis, std::string_view name);

/// The map's count line, as its title and its text of class "counts" show
/// it before XML escaping: the bonds by kind, the residues, chains and, for
/// an ensemble, models.
std::string BondMapCounts(const Analysis& analysis);

/// One model of an analysis whose models were searched apart, as an
/// analysis of its own that BondMapSvg draws: its atoms, residues and bonds,
/// numbered from its first residue, and how the read and search ended.
struct ModelMap {
  bool found = false;
  Analysis analysis;
  std::string title;  ///< ", model N of M" for the title, empty for a single model
};

/// The model numbered `model` (the first with that number), or the first
/// model when `given` is false.
ModelMap MapOfModel(const Analysis& analysis, bool given, std::int32_t model);

/// The model that is run `index` of the topology's segments, counted from 0
/// in file order: a number may come back after another model, and each run
/// is a model of its own.
ModelMap MapOfSegment(const Analysis& analysis, std::size_t index);

}  // namespace quelltor
