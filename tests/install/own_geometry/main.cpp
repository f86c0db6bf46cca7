// A consumer with its own geometry/vector.hpp on the include path, before or
// after the installed headers.
#include <cstdio>

#include "geometry/vector.hpp"

#include <quelltor/quelltor.hpp>

#ifndef CONSUMER_OWN_VECTOR_HEADER
#error "the consumer's geometry/vector.hpp was shadowed"
#endif

int main(int argc, char** argv) {
  quelltor::AtomList atoms;
  quelltor::ResidueStarts starts;
  quelltor::HydrogenList hydrogens;
  if (argc < 2 || quelltor::ReadStructure(argv[1], atoms, starts) != quelltor::ReadStatus::ok)
    return 1;
  quelltor::plus_h(atoms, starts, hydrogens);
  const consumer::Vector origin{0, 0, 0};
  std::printf("%zu bonds from (%g, %g, %g)\n",
              quelltor::FindBonds(atoms, starts, hydrogens).size(), origin.x, origin.y, origin.z);
}
