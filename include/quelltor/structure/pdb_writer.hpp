#pragma once
// Writing an atom list as fixed-column PDB ATOM records.

#include <cstddef>
#include <string>

#include <quelltor/structure/res_unit.hpp>

namespace quelltor {

/// Appends the ATOM line of `atom`, with `serial` as its serial number, and a
/// line feed to `out`. Reads coord[0..2], which must exist. Prints nothing.
void AppendAtomLine(std::string& out, std::size_t serial, const ResUnit& atom);

/// Writes one ATOM line per record of `atoms` (serials from 0, in list order)
/// and a closing "TER \n" line to the file at `path`, emptied first or created.
/// `starts` is accepted and has no effect on the file. True when the file was
/// opened, every byte written and the file closed cleanly; false otherwise,
/// leaving the lines flushed before a failure. A record with fewer than three
/// coordinates gives false before the file is touched. Prints nothing.
bool OutputPDB(const AtomList& atoms, const ResidueStarts& starts, const char* path);

}  // namespace quelltor
