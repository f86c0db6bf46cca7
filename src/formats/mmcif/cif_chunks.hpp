#pragma once
// Reading the rows of an _atom_site loop on worker threads, chunk by chunk,
// as far as its lines are rows of their own.

#include <cstddef>
#include <cstdint>

#include <quelltor/structure/model_numbers.hpp>
#include <quelltor/structure/res_unit.hpp>

#include "chunked/chunked_read.hpp"
#include "formats/mmcif/atom_site_row.hpp"
#include "formats/mmcif/cif_loop_line.hpp"
#include "input/read_at.hpp"

namespace quelltor {

/// What the chunks must know of the loop.
struct CifLoop {
  const AtomSiteColumns* columns;
  const LoopLineSplitter* splitter;  ///< values into slots by field
  AtomRowRule rule;
  bool keep_models;
  bool keep_alt_locs;
};

/// Where the chunks have left the loop, for the reader in order to go on.
struct CifChunkedRows {
  std::size_t records = 0;      ///< records appended
  std::size_t rows = 0;         ///< rows read, ATOM rows or not
  std::uint64_t resume = 0;     ///< the offset to go on from: `start` when nothing was read
  std::size_t resume_line = 0;  ///< the line that starts there (`start_line` when nothing was read)
  std::size_t last_row_line = 0;  ///< the line of the last row read, where rows > 0
  bool last_row_atom = false;     ///< whether that row was an ATOM row
  std::int32_t last_model = 1;    ///< the model number of the last record, where records > 0
};

/// Bytes past its end that a chunk reads for the line that starts in it and
/// ends after it; a longer line is left to the reader in order.
inline constexpr std::size_t kTail = std::size_t{1} << 12;

/// Reads the loop's rows from `source` from plan.start, which lies on line
/// `start_line` right after a row (or where a row may begin), as the
/// one-thread reader would take them: every line from there on that is a row
/// of its own (LoopLineSplitter) or holds no value, up to the first line that
/// is anything else, a row whose group_PDB is a number, a line longer than a
/// chunk can see, or a read that fails; the rest of the line at the start
/// must hold no value. The records of the ATOM rows are appended to `atoms`,
/// with their start entries and model runs as `from` says (JoinChunks), in
/// the chunks of `plan`; `room_bytes`, the bytes left in the input as far as
/// known, are for the room to reserve. False, with nothing appended, when
/// that room is not to be had (declined); with `grow` (a stream) the list
/// grows instead. A read that fails ends the chunks there (read_failed), for
/// the reader in order to meet from `out.resume` on. Worker exceptions (no
/// memory) reach the caller with nothing appended.
ChunkedOutcome ReadCifChunks(ChunkSource& source, const ChunkPlan& plan, std::size_t start_line,
                             std::uint64_t room_bytes, bool grow, unsigned threads,
                             const CifLoop& loop, AtomList& atoms, ResidueStarts& starts,
                             ModelRuns* models, AltLocs* alt_locs, const JoinFrom& from,
                             CifChunkedRows& out);

}  // namespace quelltor
