// record_floor FILE: what any run of the tool must at least do with a file,
// for the end-to-end table: read it in the same blocks, find the lines, and
// build one ResUnit (with its own coordinate array, in a list reserved as the
// reader reserves it) per line that starts with "ATOM", all fields constant:
// no parsing, no hydrogens, no search, no output.

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include <quelltor/structure/pdb_record.hpp>
#include <quelltor/structure/res_unit.hpp>

#include "input/byte_source.hpp"
#include "input/line_splitter.hpp"

int main(int argc, char** argv) {
  using namespace quelltor;
  if (argc <= 1) return 1;
  ByteSource source;
  if (!source.open(argv[1])) return 1;
  AtomList atoms;
  atoms.reserve(source.size_hint() / (kAtomLineMinLength + 1) + 1);
  LineSplitter lines(source, kAtomLineMinLength);
  std::string_view line;
  while (lines.next(line)) {
    if (!IsAtomRecord(line)) continue;
    atoms.push_back(
        ResUnit{'A', ' ', 1, {1.0f, 2.0f, 3.0f}, std::string("CA"), std::string("ALA")});
  }
  std::cout << atoms.size() << '\n';
  std::exit(0);  // as the tool does: the process returns the memory
}
