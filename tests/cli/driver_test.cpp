#include <gtest/gtest.h>

#include <chrono>

#include "cli/batch.hpp"
#include "cli/progress.hpp"

namespace quelltor::cli {
namespace {

TEST(thread_split, inputs_first_and_the_rest_to_each_search) {
  const struct {
    unsigned threads;
    std::size_t inputs;
    unsigned at_once, search;
  } cases[] = {
      {8, 1, 1, 8},       // one large input keeps the threaded search
      {8, 2, 2, 4},       //
      {8, 3, 3, 2},       //
      {8, 100000, 8, 1},  // many inputs: one search thread each
      {1, 50, 1, 1},      //
      {8, 0, 1, 8},       // no input at all
      {0, 5, 1, 1},       // never fewer than one
  };
  for (const auto& c : cases) {
    const ThreadSplit split = SplitThreads(c.threads, c.inputs);
    EXPECT_EQ(split.inputs, c.at_once) << c.threads << " threads, " << c.inputs << " inputs";
    EXPECT_EQ(split.search, c.search) << c.threads << " threads, " << c.inputs << " inputs";
  }
}

TEST(thread_count, option_then_environment_then_every_processor) {
  const struct {
    unsigned given, from_environment, processors, threads;
  } cases[] = {
      {0, 0, 15, 15},               // every processor, beyond what one search starts
      {0, 0, 64, 64},               //
      {0, 0, 0, 1},                 // the processors unknown
      {0, 12, 15, 12},              // QUELLTOR_THREADS
      {0, 70000, 4, kMostThreads},  // the environment's number at most the option's
      {3, 12, 15, 3},               // --threads first
      {256, 0, 15, 256},            //
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ThreadsInAll(c.given, c.from_environment, c.processors), c.threads)
        << c.given << " given, " << c.from_environment << " from the environment, " << c.processors
        << " processors";
  }
}

TEST(progress_line, done_of_total_rate_and_time_left) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const struct {
    std::size_t done, total;
    ProgressLine::Clock::duration elapsed;
    const char* text;
  } cases[] = {
      {0, 12, seconds(3), "quelltor: 0 of 12 inputs"},  // no rate yet
      {3, 12, seconds(2), "quelltor: 3 of 12 inputs, 1.5/s, 0:06 left"},
      {12, 12, seconds(4), "quelltor: 12 of 12 inputs, 3.0/s, 0:00 left"},
      // 99999 left at 4 a second: 24999.75 s, to the second 6 h 56 min 40 s.
      {1, 100000, milliseconds(250), "quelltor: 1 of 100000 inputs, 4.0/s, 6:56:40 left"},
      {10, 610, seconds(10), "quelltor: 10 of 610 inputs, 1.0/s, 10:00 left"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgressLine::Text(c.done, c.total, c.elapsed), c.text);
}

}  // namespace
}  // namespace quelltor::cli
