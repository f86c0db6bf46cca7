// quelltor: prints the backbone N-H...O hydrogen bonds of protein structures.

#include <cstring>

#include "cli/run.hpp"

int main(int argc, char** argv) {
  // Option mode only when the first argument begins with "--"; anything else
  // is the classic call with one path.
  if (argc > 1 && std::strncmp(argv[1], "--", 2) == 0)
    return quelltor::cli::RunOptionMode(argc, argv);
  quelltor::cli::RunClassic(argc, argv);
}
