#pragma once
// Reading the ATOM records of a PDB file as its read plan says.

#include <quelltor/structure/alt_locs.hpp>
#include <quelltor/structure/model_numbers.hpp>
#include <quelltor/structure/pdb_reader.hpp>
#include <quelltor/structure/res_unit.hpp>

#include "chunked/read_plan.hpp"
#include "input/byte_source.hpp"

namespace quelltor {

/// The ATOM records of the PDB text of `source`, which stands at the start
/// of a line with no record before it, appended to the lists, and with
/// `models` the model runs (the number on the most recent MODEL record,
/// 1 before any), with `alt_locs` the alternate locations (column 17): in order on the calling
/// thread, at offsets (from the file's start) or as a stream in chunks, as `plan` says. ok, or
/// read_failed where a read failed (the records before it are kept).
ReadStatus ReadPdb(ByteSource& source, const ReadPlan& plan, AtomList& atoms, ResidueStarts& starts,
                   ModelRuns* models, AltLocs* alt_locs = nullptr);

}  // namespace quelltor
