// quelltor: prints the backbone N-H...O hydrogen bonds of one PDB file.

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <quelltor/geometry/hbond.hpp>
#include <quelltor/structure/pdb.hpp>
#include <quelltor/threads.hpp>

namespace {

void PrintUsage() {
  std::cout << "Usage: Quelltor [PDB file]" << std::endl;
  std::cout << "Quelltor calculates the backbone hydrogen bonds and output \n";
  std::cout << "results with the associated residue number and sequence number.\n";
  std::cout << "If you have questions, please contact " QUELLTOR_CONTACT "\n";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quelltor;
  if (argc <= 1) {
    PrintUsage();
    return 1;
  }
  // Only the first argument is looked at: an option, or the path ("-" is
  // standard input, which the reader opens itself).
  const char* path = argv[1];
  if (std::strcmp(path, "--help") == 0 || std::strcmp(path, "-h") == 0) {
    PrintUsage();
    return 0;
  }
  if (std::strcmp(path, "--version") == 0) {
    std::cout << "Quelltor " QUELLTOR_VERSION "\n";
    return 0;
  }

  HydrogenList hydrogens;
  AtomList atoms;
  ResidueStarts starts;

  std::string detail;
  ReadOptions read_options;
  read_options.threads = ThreadsFromEnvironment();
  const ReadStatus status = ReadStructure(path, atoms, starts, &detail, nullptr, read_options);
  if (status == ReadStatus::cannot_open) {
    std::cout << ReadFailureMessage(status, path) << std::endl;
  }
  plus_h(atoms, starts, hydrogens);
  cal_h(atoms, starts, hydrogens);
  // A failed read keeps what came before the failure; its bonds are printed
  // first and the message ends the output.
  if (status == ReadStatus::read_failed) {
    std::cout << ReadFailureMessage(status, path, detail) << std::endl;
  }
  // The process ends here and returns all its memory at once; destroying a
  // million records one by one first would cost more than the search.
  // std::exit still flushes standard output.
  std::exit(status == ReadStatus::ok ? 0 : 1);
}
