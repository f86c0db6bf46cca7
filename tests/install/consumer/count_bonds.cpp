/*
 * Reads the structure file named by the first argument, adds hydrogens and prints the count of
 * hydrogen bonds.
 */
#include <cstdio>

#include <quelltor/geometry/hbond.hpp>
#include <quelltor/structure/pdb.hpp>

int main(int argc, char** argv) {
  using namespace quelltor;
  AtomList atoms;
  ResidueStarts starts;
  HydrogenList hydrogens;
  if (argc < 2 || ReadStructure(argv[1], atoms, starts) != ReadStatus::ok) return 1;
  plus_h(atoms, starts, hydrogens);
  const std::vector<HydrogenBond> bonds = FindBonds(atoms, starts, hydrogens);
  int turns = 0;  // i -> i-4, as in an alpha helix
  // The comparison adds 1 or 0: donor 12 with acceptor 8 counts, the reverse does not.
  for (const HydrogenBond& b : bonds) turns += b.donor - b.acceptor == 4;
  std::printf("%zu bonds, %d of them i -> i-4\n", bonds.size(), turns);
}
