// quelltor_exhaustive FILE: the tool with the all-pairs search of the tests,
// for measuring the grid search against it end to end. Same output, same
// exit status.

#include <iostream>
#include <vector>

#include <quelltor/geometry/hbond.hpp>
#include <quelltor/structure/pdb.hpp>

#include "support/exhaustive_search.hpp"

int main(int argc, char** argv) {
  using namespace quelltor;
  if (argc <= 1) {
    std::cout << "Usage: quelltor_exhaustive FILE.pdb\n";
    return 1;
  }
  const char* path = argv[1];
  HydrogenList hydrogens;
  AtomList atoms;
  ResidueStarts starts;
  std::string detail;
  const ReadStatus status = ReadStructure(path, atoms, starts, &detail);
  if (status == ReadStatus::cannot_open) {
    std::cout << ReadFailureMessage(status, path) << std::endl;
  }
  plus_h(atoms, starts, hydrogens);
  std::vector<HydrogenBond> bonds;
  const SearchEnd end = test::ExhaustiveSearch(atoms, starts, hydrogens, bonds);
  for (const HydrogenBond& bond : bonds) WriteBondLine(std::cout, bond);
  if (end == SearchEnd::angle_fault) FatalAngleError();
  if (status == ReadStatus::read_failed) {
    std::cout << ReadFailureMessage(status, path, detail) << std::endl;
  }
  return status == ReadStatus::ok ? 0 : 1;
}
