/*
 * Reads the atoms of a structure file into the caller's lists, taking the mmCIF or the PDB route
 * by the format detected in the opened source. The outermost call prints a failure and reduces the
 * status to a bool.
 */
#include "structure/pdb_reader.hpp"

#include <iostream>
#include <string>
#include <string_view>

#include "structure/byte_source.hpp"
#include "structure/cif_reader.hpp"
#include "structure/input_format.hpp"
#include "structure/line_splitter.hpp"
#include "structure/pdb_record.hpp"
#include "structure/residue_grouping.hpp"

namespace quelltor {

ReadStatus ReadStructure(const char* path, AtomList& atoms,
                         ResidueStarts& starts, std::string* detail) {
  ByteSource source;
  if (!source.open(path)) return ReadStatus::cannot_open;
  const DetectedFormat detected = DetectFormat(source);
  if (detected.format == InputFormat::mmcif)
    return ReadCifAtoms(source, detected.line, atoms, starts, detail);
  // Lines come cut to 54 bytes, which is enough: the last field FillRecord reads is bytes 46 to
  // 53.
  LineSplitter lines(source, kAtomLineMinLength);
  ResidueGrouper residues(atoms, starts);
  std::string_view line;
  while (lines.next(line)) {
    if (!IsAtomRecord(line)) continue;
    ResUnit record;
    FillRecord(line, record);
    residues.add(std::move(record));
  }
  // A failed read ends the loop just as the end of the input does, so only failed() below tells
  // them apart.
  residues.finish();
  return lines.failed() ? ReadStatus::read_failed : ReadStatus::ok;
}

std::string ReadFailureMessage(ReadStatus status, const char* path,
                               const std::string& detail) {
  switch (status) {
    case ReadStatus::cannot_open:
      return std::string("Error in Opening ") + path;
    case ReadStatus::read_failed:
      // The PDB route never sets the detail, so its message ends at the path.
      return std::string("Error in Reading ") + path +
             (detail.empty() ? "" : ": " + detail);
    case ReadStatus::ok:
      break;
  }
  return {};
}

bool ReadPDB(const char* path, AtomList& atoms, ResidueStarts& starts) {
  std::string detail;
  const ReadStatus status = ReadStructure(path, atoms, starts, &detail);
  if (status == ReadStatus::ok) return true;
  std::cout << ReadFailureMessage(status, path, detail) << std::endl;
  return false;
}

}  // namespace quelltor
