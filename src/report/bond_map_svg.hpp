#pragma once
// The bond map: a picture of one structure's bonds, acceptor residue against
// donor residue, as a self-contained SVG document.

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

}  // namespace quelltor
