/*
 * Reads PDB text into the caller's atom and residue lists by the route the plan names. Chunks at
 * offsets and chunks of a stream go to the chunked readers, whose end state becomes the status.
 * The one-thread mode, and an offsets run that was declined, go through a plain line loop that
 * feeds a residue grouper.
 */
#include "formats/pdb/pdb_reader.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

#include <quelltor/structure/pdb_record.hpp>

#include "formats/pdb/model_record.hpp"
#include "formats/pdb/pdb_chunks.hpp"
#include "input/line_splitter.hpp"
#include "lists/residue_grouping.hpp"

namespace quelltor {
namespace {

ReadStatus StatusOf(ChunkedEnd end) {
  return end == ChunkedEnd::ok ? ReadStatus::ok : ReadStatus::read_failed;
}

// In order, on the calling thread.
ReadStatus ReadLines(ByteSource& source, AtomList& atoms, ResidueStarts& starts, ModelRuns* models,
                     AltLocs* alt_locs) {
  LineSplitter lines(source, kAtomLineMinLength);
  ResidueGrouper residues(atoms, starts, models, alt_locs);
  std::string_view line;
  if (!models && !alt_locs) {
    while (lines.next(line)) {
      if (!IsAtomRecord(line)) continue;
      residues.add(AtomLine{line});
    }
  } else {
    // Stays 1 for the whole read when only alternate locations are wanted, since the MODEL branch
    // needs `models`.
    std::int32_t model = 1;
    while (lines.next(line)) {
      if (IsAtomRecord(line)) {
        residues.add(AtomLine{line}, model, line[kAltLocColumn]);
      } else if (models) {
        ModelNumberOf(line, model);
      }
    }
  }
  // Runs before the failure check, so a failed read still closes off the records already added.
  residues.finish();
  return lines.failed() ? ReadStatus::read_failed : ReadStatus::ok;
}

}  // namespace

ReadStatus ReadPdb(ByteSource& source, const ReadPlan& plan, AtomList& atoms, ResidueStarts& starts,
                   ModelRuns* models, AltLocs* alt_locs) {
  switch (plan.mode) {
    case ReadMode::offsets: {
      // The lines before the source's position hold no record, so the
      // chunks, which start at the file's start, see the same records.
      const std::uint64_t chunk = plan.chunk_for(plan.size);
      std::vector<std::uint64_t> cuts;
      // Interior cuts only: size 250 with chunk 100 gives 100 and 200, size 200 gives just 100. A
      // zero chunk would never end.
      for (std::uint64_t at = chunk; at < plan.size; at += chunk) cuts.push_back(at);
      const ChunkedOutcome outcome = ReadPdbChunks(source.positional(), plan.size, cuts,
                                                   plan.threads, atoms, starts, models, alt_locs);
      // The fallback appends to the same lists from the source's current position, so it relies on
      // a declined run leaving both unchanged.
      if (outcome.end != ChunkedEnd::declined) return StatusOf(outcome.end);
      break;  // the file grew beyond its room: in order instead
    }
    case ReadMode::stream_chunks: {
      // A size of 0 means unknown here; the substitute only steers chunk size and thread count,
      // while the reader still gets the plan's own size.
      const std::uint64_t left = plan.size > 0 ? plan.size : kUnknownLeft;
      const std::uint64_t chunk = plan.chunk_for(left);
      return StatusOf(ReadPdbStream(source, plan.size, {}, chunk, plan.threads_for(left, chunk),
                                    atoms, starts, models, alt_locs)
                          .end);
    }
    case ReadMode::one_thread:
      break;
  }
  return ReadLines(source, atoms, starts, models, alt_locs);
}

}  // namespace quelltor
