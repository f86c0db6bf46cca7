// Google Benchmark cases for the stages of a run on one structure file:
//
//   stage_bench [--file=PATH] [--benchmark_... flags]
//
// Without --file, the bundled crambin. Stages: read, place the hydrogens,
// search (grid, and the exhaustive reference where that is affordable), and
// write the bond lines with a flush after each or through the buffer.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <quelltor/geometry/hbond.hpp>
#include <quelltor/structure/pdb.hpp>

#include "support/exhaustive_search.hpp"

namespace quelltor {
namespace {

std::string g_path = QUELLTOR_BENCH_DATA "/1crn.pdb";

struct Loaded {
  AtomList atoms;
  ResidueStarts starts;
  HydrogenList hydrogens;
  std::vector<HydrogenBond> bonds;
};

const Loaded& loaded() {
  static const Loaded structure = [] {
    Loaded s;
    ReadStructure(g_path.c_str(), s.atoms, s.starts);
    plus_h(s.atoms, s.starts, s.hydrogens);
    s.bonds = FindBonds(s.atoms, s.starts, s.hydrogens);
    return s;
  }();
  return structure;
}

void set_counters(benchmark::State& state) {
  const Loaded& s = loaded();
  state.counters["atoms"] = static_cast<double>(s.atoms.size());
  state.counters["residues"] = static_cast<double>(s.starts.size());
  state.counters["bonds"] = static_cast<double>(s.bonds.size());
}

// The tool leaves its lists to the end of the process, so their teardown is
// not timed here either. Argument: worker threads (0: one per processor, 1:
// the calling thread alone).
void BM_Read(benchmark::State& state) {
  ReadOptions options;
  options.threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    auto atoms = std::make_unique<AtomList>();
    auto starts = std::make_unique<ResidueStarts>();
    ReadStructure(g_path.c_str(), *atoms, *starts, nullptr, nullptr, options);
    benchmark::DoNotOptimize(atoms->data());
    state.PauseTiming();
    atoms.reset();
    starts.reset();
    state.ResumeTiming();
  }
  set_counters(state);
}

void BM_Place(benchmark::State& state) {
  const Loaded& s = loaded();
  for (auto _ : state) {
    auto hydrogens = std::make_unique<HydrogenList>();
    plus_h(s.atoms, s.starts, *hydrogens);
    benchmark::DoNotOptimize(hydrogens->data());
    state.PauseTiming();
    hydrogens.reset();
    state.ResumeTiming();
  }
  set_counters(state);
}

// Argument: worker threads (0: one per processor, 1: the calling thread alone).
void BM_Search(benchmark::State& state) {
  const Loaded& s = loaded();
  SearchOptions options;
  options.threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    long count = 0;
    SearchBonds(
        s.atoms, s.starts, s.hydrogens, [&count](const HydrogenBond&) { ++count; }, options);
    benchmark::DoNotOptimize(count);
  }
  set_counters(state);
}

void BM_SearchExhaustive(benchmark::State& state) {
  const Loaded& s = loaded();
  if (s.starts.size() > 20000) {
    state.SkipWithError("more than 20000 residues: the all-pairs search would take minutes");
    return;
  }
  for (auto _ : state) {
    std::vector<HydrogenBond> bonds;
    test::ExhaustiveSearch(s.atoms, s.starts, s.hydrogens, bonds);
    benchmark::DoNotOptimize(bonds.data());
  }
  set_counters(state);
}

// The bond lines to /dev/null: flushed one by one (the tool's former form)
// or through the tool's writer.
void BM_WriteLines(benchmark::State& state) {
  const Loaded& s = loaded();
  const bool flush_each = state.range(0) != 0;
  std::ofstream out("/dev/null");
  for (auto _ : state) {
    if (flush_each) {
      for (const HydrogenBond& bond : s.bonds) {
        WriteBondLine(out, bond);
        out.flush();
      }
    } else {
      BondLineWriter writer(out, false);
      for (const HydrogenBond& bond : s.bonds) writer.write(bond);
    }
  }
  set_counters(state);
}

BENCHMARK(BM_Read)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Place)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchExhaustive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLines)->ArgName("flush_each")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quelltor

int main(int argc, char** argv) {
  // Our own flag first; Google Benchmark takes the rest.
  std::vector<char*> rest;
  for (int k = 0; k < argc; ++k) {
    if (std::strncmp(argv[k], "--file=", 7) == 0) {
      quelltor::g_path = argv[k] + 7;
    } else {
      rest.push_back(argv[k]);
    }
  }
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
