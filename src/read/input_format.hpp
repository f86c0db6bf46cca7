#pragma once
// Telling a PDBx/mmCIF file from a PDB-format file by its content.

#include <cstddef>

#include "input/byte_source.hpp"

namespace quelltor {

/// The formats the readers know.
enum class InputFormat { pdb, mmcif };

/// What DetectFormat found.
struct DetectedFormat {
  InputFormat format = InputFormat::pdb;
  /// For mmCIF: the number of the line at which `source` now stands, from 1.
  std::size_t line = 1;
};

/// mmCIF when the first line that is neither blank nor a '#' comment begins
/// with "data_", "loop_" (any case) or "_" (after blanks and tabs); PDB
/// otherwise. Consumes the
/// leading blank and comment lines (and, for PDB, a first line that begins
/// with white space), none of which either reader takes; so the PDB reader
/// sees the same records as from the start of the file. Memory stays bounded
/// however many such lines there are.
DetectedFormat DetectFormat(ByteSource& source);

}  // namespace quelltor
