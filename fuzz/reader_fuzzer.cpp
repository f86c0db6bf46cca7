// The structure reader on arbitrary bytes: PDB text, gzip and mmCIF are all
// reached through the one entry point, ReadStructure, on a file path.
//
// Beyond "no crash, no sanitizer report", each input must give
//  - lists that keep their invariants;
//  - the same records, status and message when read in blocks of a few
//    bytes (every line, token and gzip buffer then crosses block boundaries);
//  - for PDB text, the records of the straightforward getline reader;
//  - for bytes that are not gzip themselves, the same result from their gzip
//    form, as one member or split into two;
//  - with model numbers and alternate locations, the same from the threaded
//    reader: through
//    ReadStructure with chunks of a few bytes, and for PDB text cut into
//    chunks at points taken from the input, with and without a read that
//    fails at a point taken from the input (then the one-thread reader's
//    result on the bytes before it);
//  - for mmCIF, the same from the reader over offsets with the rows on
//    threads in chunks whose length and number of threads the input gives,
//    and with a read that fails at a point the input gives the same as the
//    token-by-token read (blocks of one byte, on one thread) with that
//    failure;
//  - with model numbers, the same from the stream reader, which cuts the
//    text into chunks as it comes out of the source: gzip (the input, its
//    gzip forms, and the first of them cut short where the input says)
//    through ReadStructure with chunks of a few bytes, and for PDB text
//    read once with the cuts and chunk length the input gives and a room
//    reserved from no size, too small a size or the true one.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <quelltor/structure/pdb.hpp>
#include <quelltor/structure/pdb_record.hpp>

#include "formats/mmcif/cif_reader.hpp"
#include "formats/pdb/pdb_chunks.hpp"
#include "fuzz_support.hpp"
#include "input/byte_source.hpp"
#include "input/line_splitter.hpp"
#include "lists/residue_grouping.hpp"
#include "read/input_format.hpp"
#include "support/memory_read_at.hpp"
#include "support/read_plans.hpp"
#include "support/reference_reader.hpp"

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

// With the model runs.
struct ModelRead {
  ReadResult read;
  ModelRuns models;
  AltLocs alt_locs;
  bool operator==(const ModelRead& other) const {
    return read == other.read && models == other.models && alt_locs == other.alt_locs;
  }
};

ModelRead ReadWithModels(const char* path, const ReadOptions& options) {
  ModelRead r;
  r.read.status = ReadStructure(path, r.read.atoms, r.read.starts, &r.read.detail, &r.models,
                                options, &r.alt_locs);
  return r;
}

ReadOptions Threads(unsigned threads, std::size_t chunk_bytes = std::size_t{1} << 20) {
  ReadOptions options;
  options.threads = threads;
  options.chunk_bytes = chunk_bytes;
  return options;
}

// The mmCIF text behind a failing read, as ReadCifText reads it.
ModelRead ReadCif(std::string_view bytes, std::uint64_t fail_at, const ReadOptions& options,
                  std::size_t block) {
  ModelRead r;
  r.read.status =
      ReadCifText(test::MemoryReadAt(bytes, fail_at), bytes.size(),
                  test::PlainFilePlan(bytes.size(), InputFormat::mmcif, options), r.read.atoms,
                  r.read.starts, &r.read.detail, &r.models, block, &r.alt_locs);
  return r;
}

// The PDB text at `path` as a stream read once, in chunks ending at `cuts`,
// then every `step` bytes.
ModelRead ReadStream(const char* path, std::uint64_t size_hint,
                     const std::vector<std::uint64_t>& cuts, std::uint64_t step, unsigned threads) {
  ModelRead r;
  ByteSource source;
  FUZZ_CHECK(source.open(path));
  const ChunkedEnd end = ReadPdbStream(source, size_hint, cuts, step, threads, r.read.atoms,
                                       r.read.starts, &r.models, &r.alt_locs)
                             .end;
  FUZZ_CHECK(end != ChunkedEnd::declined);
  r.read.status = end == ChunkedEnd::ok ? ReadStatus::ok : ReadStatus::read_failed;
  return r;
}

ModelRead ReadChunks(std::string_view bytes, std::uint64_t fail_at,
                     const std::vector<std::uint64_t>& cuts, unsigned threads) {
  ModelRead r;
  const ChunkedEnd end = ReadPdbChunks(test::MemoryReadAt(bytes, fail_at), bytes.size(), cuts,
                                       threads, r.read.atoms, r.read.starts, &r.models, &r.alt_locs)
                             .end;
  FUZZ_CHECK(end != ChunkedEnd::declined);
  r.read.status = end == ChunkedEnd::ok ? ReadStatus::ok : ReadStatus::read_failed;
  return r;
}

// Cut points, a thread count and a failure point, from the input's last
// bytes (so that the fuzzer chooses them as it mutates the input).
struct Cutting {
  std::vector<std::uint64_t> cuts;
  unsigned threads = 1;
  std::uint64_t fail_at = 0;
};

Cutting CuttingFrom(const std::uint8_t* data, std::size_t size) {
  Cutting c;
  if (size == 0) return c;
  auto byte_from_end = [&](std::size_t k) { return data[size - 1 - k % size]; };
  const std::size_t count = byte_from_end(0) % 8;
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint64_t value = byte_from_end(1 + 2 * k) | (byte_from_end(2 + 2 * k) << 8);
    c.cuts.push_back(1 + value % (size + 2));  // a few beyond the end too
  }
  std::sort(c.cuts.begin(), c.cuts.end());
  c.threads = 1 + byte_from_end(17) % 4;
  c.fail_at = (byte_from_end(18) | (byte_from_end(19) << 8)) % (size + 1);
  return c;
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

  // Chunks of a few bytes, so that even a short text goes to the stream
  // reader's threads.
  const ReadOptions streamed = Threads(3, 1 + size % 37);
  const bool gzip = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
  if (gzip) {
    FUZZ_CHECK(ReadWithModels(file.path(), streamed) == ReadWithModels(file.path(), Threads(1)));
    return 0;
  }

  // The threaded reader through the entry point: gzip and mmCIF stay on
  // the calling thread, PDB text is cut into chunks of a few bytes.
  const ModelRead one_thread = ReadWithModels(file.path(), Threads(1));
  FUZZ_CHECK(one_thread.read == whole);
  FUZZ_CHECK(ReadWithModels(file.path(), streamed) == one_thread);

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Cutting cutting = CuttingFrom(data, size);

  if (!IsMmcif(file.path())) {
    FUZZ_CHECK(whole.status == ReadStatus::ok);  // plain text always reads to its end
    ReadResult reference;
    FUZZ_CHECK(test::reference_read(file.path(), reference.atoms, reference.starts));
    FUZZ_CHECK(reference == whole);

    // Cut where the input says, and with a read failure where it says:
    // the one-thread reader's lists for the bytes before the failure.
    FUZZ_CHECK(ReadChunks(bytes, UINT64_MAX, cutting.cuts, cutting.threads) == one_thread);
    const MemoryFile before(data, static_cast<std::size_t>(cutting.fail_at));
    ModelRead failed = ReadWithModels(before.path(), Threads(1));
    failed.read.status = ReadStatus::read_failed;
    FUZZ_CHECK(ReadChunks(bytes, cutting.fail_at, cutting.cuts, cutting.threads) == failed);

    // Read once, as a stream: the cuts, then steps the input gives.
    const std::uint64_t hints[] = {0, 1, size};
    const std::uint64_t step = 1 + cutting.fail_at % 97;
    FUZZ_CHECK(ReadStream(file.path(), hints[size % 3], cutting.cuts, step, 1 + cutting.threads) ==
               one_thread);
  } else {
    const std::size_t chunk = 1 + (cutting.cuts.empty() ? size % 29 : cutting.cuts[0] % 97);
    const ReadOptions threaded = Threads(1 + cutting.threads, chunk);
    FUZZ_CHECK(ReadCif(bytes, UINT64_MAX, threaded, CifTokenizer::kDefaultBlock) == one_thread);
    FUZZ_CHECK(ReadCif(bytes, UINT64_MAX, Threads(1), 1) == one_thread);
    FUZZ_CHECK(ReadCif(bytes, cutting.fail_at, threaded, 1 + size % 13) ==
               ReadCif(bytes, cutting.fail_at, Threads(1), 1));
  }

  const std::size_t split = size == 0 ? 0 : (data[0] * 131u + size) % (size + 1);
  const std::string one_member = GzipMember(bytes, static_cast<int>(size % 10));
  const std::string two_members =
      GzipMember(bytes.substr(0, split), 1) + GzipMember(bytes.substr(split), 9);
  for (const std::string* compressed : {&one_member, &two_members}) {
    const MemoryFile gz(*compressed);
    FUZZ_CHECK(ReadWhole(gz.path()) == whole);
    FUZZ_CHECK(ReadInBlocks(gz.path(), block) == whole);
    FUZZ_CHECK(ReadWithModels(gz.path(), streamed) == one_thread);
  }
  // Cut short where the input says: what the one-thread reader keeps of
  // the damaged member.
  const std::size_t cut =
      static_cast<std::size_t>(one_member.size() * cutting.fail_at / (std::uint64_t{size} + 1));
  const MemoryFile damaged(one_member.substr(0, cut));
  FUZZ_CHECK(ReadWithModels(damaged.path(), streamed) ==
             ReadWithModels(damaged.path(), Threads(1)));
  return 0;
}
