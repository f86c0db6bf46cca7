// What writing a large atom list costs, and how the cost splits between
// building the lines, the stream and the flush after every line.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQUELLTOR_BUILD_BENCH=ON
//   cmake --build build-bench -j4 --target write_pdb_bench
//   build-bench/bench/write_pdb_bench --benchmark_repetitions=7
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
//   (one command line; the interleaving runs the cases side by side)

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include <quelltor/structure/pdb.hpp>

#include "support/reference_writer.hpp"

namespace {

using quelltor::AtomList;
using quelltor::ResUnit;

constexpr std::size_t kRecords = 1000000;

// Protein-like records: residues of eight atoms, coordinates within a 200 A box.
const AtomList& atoms() {
  static const AtomList list = [] {
    static const char* const names[] = {"N", "CA", "C", "O", "CB", "CG", "CD1", "CD2"};
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> coordinate(-100.0f, 100.0f);
    AtomList out;
    out.reserve(kRecords);
    for (std::size_t i = 0; i < kRecords; ++i) {
      ResUnit a;
      a.atomName = names[i % 8];
      a.resName = "LEU";
      a.chainID = 'A';
      a.resSeq = static_cast<std::int32_t>(i / 8 % 10000);
      a.iCode = ' ';
      a.coord = {coordinate(rng), coordinate(rng), coordinate(rng)};
      out.push_back(std::move(a));
    }
    return out;
  }();
  return list;
}

// A scratch file that every iteration rewrites; removed at the end.
class ScratchFile {
 public:
  ScratchFile() {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr ? dir : "/tmp") + "/quelltor_bench_XXXXXX";
    const int fd = ::mkstemp(path_.data());
    if (fd < 0) std::abort();
    ::close(fd);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile() { std::remove(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

void set_counters(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRecords));
}

// The writer as it ships: one flush, so one write(2), per line.
void BM_OutputPDB(benchmark::State& state) {
  const AtomList& list = atoms();
  ScratchFile file;
  for (auto _ : state)
    if (!quelltor::OutputPDB(list, {}, file.path())) state.SkipWithError("write failed");
  set_counters(state);
}

// The same lines through the same stream, with the stream's own buffering
// instead of the per-line flush.
void BM_WithoutFlush(benchmark::State& state) {
  const AtomList& list = atoms();
  ScratchFile file;
  for (auto _ : state) {
    std::ofstream out(file.path(), std::ios::out | std::ios::trunc);
    std::string line;
    for (std::size_t i = 0; i < list.size(); ++i) {
      line.clear();
      quelltor::AppendAtomLine(line, i, list[i]);
      out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
    out.write("TER \n", 5);
    out.close();
    if (out.fail()) state.SkipWithError("write failed");
  }
  set_counters(state);
}

// Building the lines alone, no file.
void BM_FormatOnly(benchmark::State& state) {
  const AtomList& list = atoms();
  std::string line;
  for (auto _ : state) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      line.clear();
      quelltor::AppendAtomLine(line, i, list[i]);
      benchmark::DoNotOptimize(line.data());
    }
  }
  set_counters(state);
}

// Every field through the stream's formatting state, flushed per line.
void BM_StreamForm(benchmark::State& state) {
  const AtomList& list = atoms();
  ScratchFile file;
  for (auto _ : state) quelltor::test::reference_output(list, file.path());
  set_counters(state);
}

BENCHMARK(BM_OutputPDB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WithoutFlush)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FormatOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamForm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
