# Thin wrapper over CMake; everything builds into build/.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

BENCH_SIZES ?= 10000 100000 1000000 5000000
BENCH_RUNS ?= 7
# A structure to time against the exhaustive search, e.g. a large PDB entry.
COMPARE ?=

.PHONY: all build demo test bench clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	$(BUILD)/quelltor data/1crn.pdb

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Builds with the benchmarks (needs Google Benchmark) and prints the tables;
# tiled structures are generated into $(BUILD)/bench_data/ on first use.
bench: $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD) -DQUELLTOR_BUILD_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	python3 tools/bench_table.py --build $(BUILD) --runs $(BENCH_RUNS) --sizes "$(BENCH_SIZES)" \
	  $(if $(COMPARE),--compare $(COMPARE))

clean:
	rm -rf $(BUILD)
