#pragma once
// Read plans for the tests that drive a format reader directly.

#include <cstdint>

#include <quelltor/structure/pdb_reader.hpp>

#include "read/read_plan.hpp"

namespace quelltor::test {

/// The plan of a plain regular file of `size` bytes in `format`.
inline ReadPlan PlainFilePlan(std::uint64_t size, InputFormat format, const ReadOptions& options) {
  InputFacts facts;
  facts.regular_file = true;
  facts.size = size;
  facts.text_size = size;
  return PlanRead(facts, format, options);
}

}  // namespace quelltor::test
