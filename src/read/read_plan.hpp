#pragma once
// Choosing how to read an input: the one place where its read is planned.

#include <quelltor/structure/pdb_reader.hpp>

#include "chunked/read_plan.hpp"
#include "input/input_facts.hpp"
#include "read/input_format.hpp"

namespace quelltor {

/// How to read an input of `format` of which `facts` are known, as
/// `options` allow: at offsets where it is a plain regular file worth
/// chunks, as a stream in chunks where it is gzip or a stream and worth
/// them, else in order on the calling thread; with the threads, the chunk
/// sizes, the inflating ahead and the room to reserve.
ReadPlan PlanRead(const InputFacts& facts, InputFormat format, const ReadOptions& options);

}  // namespace quelltor
