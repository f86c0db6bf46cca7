#include "read/read_plan.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quelltor {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kKiB = std::uint64_t{1} << 10;

InputFacts PlainFile(std::uint64_t size) { return {true, false, size, size}; }
InputFacts GzipFile(std::uint64_t size, std::uint64_t text) { return {true, true, size, text}; }
InputFacts Stream() { return {}; }

ReadOptions Threads(unsigned threads) {
  ReadOptions options;
  options.threads = threads;
  return options;  // chunks of 1 MiB
}

// Where each input is read, and in what pieces: a plain file at offsets once
// it fills two chunks (mmCIF rows: two quarter chunks), gzip or a stream in
// chunks as it comes where that is worth it, and one thread asked for is one
// thread. gzip and a stream are never read at offsets.
TEST(read_plan, mode_threads_and_chunks_from_the_facts) {
  constexpr auto pdb = InputFormat::pdb;
  constexpr auto cif = InputFormat::mmcif;
  constexpr auto one = ReadMode::one_thread;
  constexpr auto offsets = ReadMode::offsets;
  constexpr auto stream = ReadMode::stream_chunks;
  struct Case {
    const char* what;
    InputFacts facts;
    InputFormat format;
    unsigned threads;
    ReadMode mode;
    unsigned plan_threads;
    std::uint64_t size;
    std::uint64_t chunk;  // chunk_for(size), or for an unknown size
  };
  const std::vector<Case> cases = {
      {"PDB file of two chunks", PlainFile(2 * kMiB), pdb, 4, offsets, 4, 2 * kMiB, kMiB},
      {"PDB file short of two chunks", PlainFile(2 * kMiB - 2), pdb, 4, one, 1, 0, 1},
      {"PDB file, one thread asked for", PlainFile(80 * kMiB), pdb, 1, one, 1, 0, 1},
      {"PDB file, threads capped", PlainFile(80 * kMiB), pdb, 64, offsets, 8, 80 * kMiB, kMiB},
      {"mmCIF file of two quarter chunks", PlainFile(512 * kKiB), cif, 4, offsets, 4, 512 * kKiB,
       256 * kKiB},
      {"mmCIF file short of them", PlainFile(512 * kKiB - 2), cif, 4, one, 1, 0, 1},
      {"mmCIF file, chunks two per thread", PlainFile(6 * kMiB), cif, 4, offsets, 4, 6 * kMiB,
       768 * kKiB},
      {"gzip PDB of 16 chunks of text", GzipFile(2 * kMiB, 16 * kMiB), pdb, 4, stream, 4, 16 * kMiB,
       kMiB},
      {"gzip PDB of less text", GzipFile(2 * kMiB, 16 * kMiB - 1), pdb, 4, one, 1, 0, 1},
      {"gzip PDB, threads capped", GzipFile(4 * kMiB, 20 * kMiB), pdb, 16, stream, 8, 20 * kMiB,
       kMiB},
      {"PDB stream of unknown size", Stream(), pdb, 4, stream, 4, 0, kMiB},
      {"PDB stream, one thread", Stream(), pdb, 1, one, 1, 0, 1},
      {"gzip mmCIF, however small", GzipFile(100, 200), cif, 2, stream, 2, 200, 64 * kKiB},
      {"mmCIF stream of unknown size", Stream(), cif, 4, stream, 4, 0, 256 * kKiB},
  };
  for (const Case& c : cases) {
    const ReadPlan plan = PlanRead(c.facts, c.format, Threads(c.threads));
    EXPECT_EQ(plan.mode, c.mode) << c.what;
    EXPECT_EQ(plan.threads, c.plan_threads) << c.what;
    EXPECT_EQ(plan.size, c.size) << c.what;
    EXPECT_EQ(plan.chunk_for(plan.size > 0 ? plan.size : kUnknownLeft), c.chunk) << c.what;
    // gzip is inflated ahead unless one thread is asked for; the room is for
    // as many records as the text could hold.
    EXPECT_EQ(plan.read_ahead.enabled, c.threads != 1) << c.what;
    EXPECT_EQ(plan.room, c.facts.text_size / 55 + 1) << c.what;
  }
}

// The rows of an mmCIF stream go to worker threads loop by loop: from half
// a chunk of bytes left on, in as many threads as the bytes keep busy.
TEST(read_plan, what_is_left_of_an_mmcif_stream) {
  const ReadPlan plan = PlanRead(GzipFile(kMiB, 4 * kMiB), InputFormat::mmcif, Threads(8));
  ASSERT_EQ(plan.mode, ReadMode::stream_chunks);
  EXPECT_FALSE(plan.worth_chunks(512 * kKiB - 1));
  EXPECT_TRUE(plan.worth_chunks(512 * kKiB));
  EXPECT_TRUE(plan.worth_chunks(kUnknownLeft));
  EXPECT_EQ(plan.chunk_for(512 * kKiB), 64 * kKiB);  // down to a sixteenth
  EXPECT_EQ(plan.threads_for(512 * kKiB, 64 * kKiB), 8u);
  EXPECT_EQ(plan.threads_for(3 * 64 * kKiB, 64 * kKiB), 4u);
}

}  // namespace
}  // namespace quelltor
