// Writes the bond map of one structure file, for the checks that parse and
// render it: write_bond_map INPUT OUTPUT [NAME], NAME (the title) defaulting
// to INPUT.
#include <cstdio>
#include <string>

#include <quelltor/analysis.hpp>

#include "report/bond_map_svg.hpp"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: write_bond_map INPUT OUTPUT [NAME]\n");
    return 2;
  }
  const quelltor::Analysis analysis = quelltor::AnalyzeFile(argv[1]);
  const std::string svg = quelltor::BondMapSvg(analysis, argc == 4 ? argv[3] : argv[1]);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  const bool written = std::fwrite(svg.data(), 1, svg.size(), out) == svg.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
