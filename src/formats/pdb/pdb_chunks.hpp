#pragma once
// Reading the ATOM records of a PDB file on worker threads, chunk by chunk.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <quelltor/structure/model_numbers.hpp>
#include <quelltor/structure/pdb_record.hpp>
#include <quelltor/structure/res_unit.hpp>

#include "chunked/chunked_read.hpp"
#include "input/byte_source.hpp"
#include "input/read_at.hpp"

namespace quelltor {

/// The alternate location of an ATOM record: column 17.
inline constexpr std::size_t kAltLocColumn = 16;

/// Every ATOM record takes at least this many bytes of text: its 54 columns
/// and a line feed.
inline constexpr std::uint64_t kLeastAtomLineBytes = kAtomLineMinLength + 1;

/// Reads the PDB text behind `read` as ReadStructure reads a PDB file, with
/// the same records, start entries, model runs and alternate locations
/// (where asked for) appended: chunk k holds the
/// lines that start at offsets in [cuts[k-1], cuts[k]) (from 0 for the first,
/// to the end of the input for the last; `cuts` ascending, from 1). `size` is
/// the input's size as last seen, for the room to reserve. Each chunk is read
/// once, by one of `threads` threads (the calling one among them), which
/// counts its records, then builds them in their places; the residue breaks
/// and models at the seams are settled as the one-thread reader settles
/// them. A read that fails ends the input there: the bytes before it count,
/// a partial last line included. Worker exceptions (no memory) reach the
/// caller after every worker has ended, with the lists as they were.
ChunkedOutcome ReadPdbChunks(const ReadAt& read, std::uint64_t size,
                             const std::vector<std::uint64_t>& cuts, unsigned threads,
                             AtomList& atoms, ResidueStarts& starts, ModelRuns* models,
                             AltLocs* alt_locs = nullptr);

/// ReadPdbChunks on the rest of `source`, from where it stands, which must
/// be the start of a line (offset 0), as a stream read once: the chunks end
/// at `cuts`, then every `step` bytes. `size_hint` is the text's size where
/// it is known, else 0, for the room to reserve: where the records outgrow
/// it, the list grows. Each chunk's bytes are read out of `source` in turn,
/// by the thread that takes the chunk; the bytes in flight are those of a
/// few chunks per thread. ok or read_failed, as the one-thread reader ends.
ChunkedOutcome ReadPdbStream(ByteSource& source, std::uint64_t size_hint,
                             const std::vector<std::uint64_t>& cuts, std::uint64_t step,
                             unsigned threads, AtomList& atoms, ResidueStarts& starts,
                             ModelRuns* models, AltLocs* alt_locs = nullptr);

}  // namespace quelltor
