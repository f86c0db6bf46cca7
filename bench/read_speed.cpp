// Times ReadStructure on several files side by side: the rounds interleave
// the files, so a noisy machine slows them alike, and the medians and their
// ratios to the first file are printed.
//
//     quelltor_read_speed ROUNDS FILE...

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <quelltor/structure/pdb.hpp>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::printf("usage: quelltor_read_speed ROUNDS FILE...\n");
    return 1;
  }
  const int rounds = std::max(1, std::atoi(argv[1]));
  const int files = argc - 2;
  std::vector<std::vector<double>> seconds(files);
  std::vector<std::size_t> atoms_read(files);
  for (int round = 0; round < rounds; ++round) {
    for (int f = 0; f < files; ++f) {
      quelltor::AtomList atoms;
      quelltor::ResidueStarts starts;
      const auto start = std::chrono::steady_clock::now();
      const quelltor::ReadStatus status = quelltor::ReadStructure(argv[2 + f], atoms, starts);
      const auto stop = std::chrono::steady_clock::now();
      if (status != quelltor::ReadStatus::ok) {
        std::printf("%s: not read\n", argv[2 + f]);
        return 1;
      }
      seconds[f].push_back(std::chrono::duration<double>(stop - start).count());
      atoms_read[f] = atoms.size();
    }
  }
  std::vector<double> medians;
  for (auto& s : seconds) {
    std::sort(s.begin(), s.end());
    medians.push_back(s[s.size() / 2]);
  }
  std::printf("%-40s %10s %12s %8s\n", "file", "atoms", "median ms", "ratio");
  for (int f = 0; f < files; ++f) {
    std::printf("%-40s %10zu %12.3f %8.2f\n", argv[2 + f], atoms_read[f], medians[f] * 1e3,
                medians[f] / medians[0]);
  }
  return 0;
}
