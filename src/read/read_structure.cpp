#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <quelltor/structure/pdb_reader.hpp>
#include <quelltor/structure/pdb_record.hpp>

#include "input/byte_source.hpp"
#include "formats/mmcif/cif_reader.hpp"
#include "platform/huge_pages.hpp"
#include "read/input_format.hpp"
#include "input/line_splitter.hpp"
#include "formats/pdb/model_record.hpp"
#include "formats/pdb/pdb_chunks.hpp"
#include "lists/residue_grouping.hpp"

namespace quelltor {
namespace {

// Room for as many records as the file can hold: every accepted line takes
// at least 54 bytes and a line feed. The reservation is address space until
// records fill it, so an overestimate costs no resident memory, and the list
// is never copied to grow. Where the system refuses that much, the lists
// grow as usual. A large reservation is backed by huge pages where the
// system offers them: a million records fill some hundred megabytes, and the
// first touch of every fresh 4 KiB page costs more than parsing the records
// in it.
template <class List>
void ReserveForFile(List& list, std::uint64_t file_size) {
  ReserveRoom(list, file_size / (kAtomLineMinLength + 1) + 1);
}

}  // namespace

ReadStatus ReadStructure(const char* path, AtomList& atoms, ResidueStarts& starts,
                         std::string* detail, ModelRuns* models, const ReadOptions& options) {
  // gzip is inflated ahead on a thread of its own unless one thread is asked
  // for (in the batch, each input gets one when inputs run side by side).
  ReadAhead read_ahead;
  read_ahead.enabled = options.threads != 1;
  ByteSource source(read_ahead);
  if (!source.open(path)) return ReadStatus::cannot_open;
  ReserveForFile(atoms, source.size_hint());
  ReserveForFile(starts, source.size_hint());
  const DetectedFormat detected = DetectFormat(source);
  if (detected.format == InputFormat::mmcif) {
    // From the file's start: what DetectFormat consumed are blank and
    // comment lines, which the tokenizer passes alike.
    if (const std::optional<ReadStatus> threaded =
            ReadCifFileInChunks(path, source.size_hint(), options, atoms, starts, detail, models))
      return *threaded;
    return ReadCifStream(source, detected.line, options, atoms, starts, detail, models);
  }
  // The lines that DetectFormat consumed hold no record, so the threaded
  // reader, which reads the file from its start, sees the same records.
  if (const std::optional<ReadStatus> threaded =
          ReadPdbFileInChunks(path, source.size_hint(), options, atoms, starts, models))
    return *threaded;
  // gzip, or a stream: cut into chunks as it comes out of the source.
  if (const std::optional<ReadStatus> threaded =
          ReadPdbStreamInChunks(source, options, atoms, starts, models))
    return *threaded;
  LineSplitter lines(source, kAtomLineMinLength);
  ResidueGrouper residues(atoms, starts, models);
  std::string_view line;
  if (!models) {
    while (lines.next(line)) {
      if (!IsAtomRecord(line)) continue;
      residues.add(AtomLine{line});
    }
  } else {
    std::int32_t model = 1;
    while (lines.next(line)) {
      if (IsAtomRecord(line)) {
        residues.add(AtomLine{line}, model);
      } else {
        ModelNumberOf(line, model);
      }
    }
  }
  residues.finish();
  return lines.failed() ? ReadStatus::read_failed : ReadStatus::ok;
}

std::string ReadFailureMessage(ReadStatus status, const char* path, const std::string& detail) {
  switch (status) {
    case ReadStatus::cannot_open:
      return std::string("Error in Opening ") + path;
    case ReadStatus::read_failed:
      return std::string("Error in Reading ") + path + (detail.empty() ? "" : ": " + detail);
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
