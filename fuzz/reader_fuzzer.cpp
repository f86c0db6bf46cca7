// The structure reader on arbitrary bytes: PDB text, gzip and mmCIF are all
// reached through the one entry point, ReadStructure, on a file path.
//
// Beyond "no crash, no sanitizer report", each input must give
//  - lists that keep their invariants;
//  - the same records, status and message when read in blocks of a few
//    bytes (every line, token and gzip buffer then crosses block boundaries);
//  - for PDB text, the records of the straightforward getline reader;
//  - for bytes that are not gzip themselves, the same result from their gzip
//    form, as one member or split into two.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "structure/byte_source.hpp"
#include "structure/cif_reader.hpp"
#include "structure/input_format.hpp"
#include "structure/line_splitter.hpp"
#include <quelltor/structure/pdb.hpp>
#include <quelltor/structure/pdb_record.hpp>
#include "structure/residue_grouping.hpp"
#include "structure/reference_reader.hpp"

namespace quelltor::fuzz {
namespace {

struct ReadResult {
  ReadStatus status = ReadStatus::ok;
  AtomList atoms;
  ResidueStarts starts;
  std::string detail;
};

bool operator==(const ReadResult& a, const ReadResult& b) {
  return a.status == b.status && a.detail == b.detail && a.starts == b.starts &&
         SameAtoms(a.atoms, b.atoms);
}

ReadResult ReadWhole(const char* path) {
  ReadResult r;
  r.status = ReadStructure(path, r.atoms, r.starts, &r.detail);
  return r;
}

// ReadStructure's own steps with a block of `block` bytes for the lines or
// the tokens.
ReadResult ReadInBlocks(const char* path, std::size_t block) {
  ReadResult r;
  ByteSource source;
  FUZZ_CHECK(source.open(path));
  const DetectedFormat detected = DetectFormat(source);
  if (detected.format == InputFormat::mmcif) {
    r.status = ReadCifAtoms(source, detected.line, r.atoms, r.starts, &r.detail, block);
    return r;
  }
  LineSplitter lines(source, kAtomLineMinLength, block);
  ResidueGrouper residues(r.atoms, r.starts);
  std::string_view line;
  while (lines.next(line)) {
    if (IsAtomRecord(line)) residues.add(AtomLine{line});
  }
  residues.finish();
  r.status = lines.failed() ? ReadStatus::read_failed : ReadStatus::ok;
  return r;
}

bool IsMmcif(const char* path) {
  ByteSource source;
  FUZZ_CHECK(source.open(path));
  return DetectFormat(source).format == InputFormat::mmcif;
}

// One gzip member of `bytes`, at the given compression level.
std::string GzipMember(std::string_view bytes, int level) {
  z_stream z{};
  FUZZ_CHECK(deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK);
  std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  FUZZ_CHECK(deflate(&z, Z_FINISH) == Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace
}  // namespace quelltor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelltor;
  using namespace quelltor::fuzz;
  const MemoryFile file(data, size);
  const ReadResult whole = ReadWhole(file.path());
  FUZZ_CHECK(whole.status != ReadStatus::cannot_open);
  CheckReadLists(whole.atoms, whole.starts);
  if (whole.status == ReadStatus::ok) FUZZ_CHECK(whole.detail.empty());

  // A block size from the input's length, so that the fuzzer varies it too;
  // shorter than a line or a token, so that they all cross block boundaries.
  const std::size_t block = 1 + size % 61;
  FUZZ_CHECK(ReadInBlocks(file.path(), block) == whole);

  const bool gzip = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
  if (gzip) return 0;

  if (!IsMmcif(file.path())) {
    FUZZ_CHECK(whole.status == ReadStatus::ok);  // plain text always reads to its end
    ReadResult reference;
    FUZZ_CHECK(test::reference_read(file.path(), reference.atoms, reference.starts));
    FUZZ_CHECK(reference == whole);
  }

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t split = size == 0 ? 0 : (data[0] * 131u + size) % (size + 1);
  const std::string one_member = GzipMember(bytes, static_cast<int>(size % 10));
  const std::string two_members =
      GzipMember(bytes.substr(0, split), 1) + GzipMember(bytes.substr(split), 9);
  for (const std::string* compressed : {&one_member, &two_members}) {
    const MemoryFile gz(*compressed);
    FUZZ_CHECK(ReadWhole(gz.path()) == whole);
    FUZZ_CHECK(ReadInBlocks(gz.path(), block) == whole);
  }
  return 0;
}
