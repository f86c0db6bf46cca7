// The whole pipeline on arbitrary bytes: read (PDB, gzip or mmCIF), place the
// hydrogens, search. SearchBonds reports the fatal cosine as a value, so an
// input that would end the tool still runs to its checks here.
//
// Each input must give a hydrogen list of one entry per residue pair, bonds
// in strictly ascending (donor, acceptor) order that name real residues, and
// exactly the bonds and the end of the exhaustive all-pairs search.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <quelltor/geometry/hbond.hpp>
#include <quelltor/structure/pdb.hpp>

#include "fuzz_support.hpp"
#include "support/exhaustive_search.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelltor;
  using namespace quelltor::fuzz;
  const MemoryFile file(data, size);
  AtomList atoms;
  ResidueStarts starts;
  std::string detail;
  FUZZ_CHECK(ReadStructure(file.path(), atoms, starts, &detail) != ReadStatus::cannot_open);
  CheckReadLists(atoms, starts);

  HydrogenList hydrogens;
  FUZZ_CHECK(plus_h(atoms, starts, hydrogens) == 1);
  FUZZ_CHECK(hydrogens.size() == (starts.size() < 2 ? 0 : starts.size() - 1));
  for (const ResUnit& h : hydrogens) {
    FUZZ_CHECK(h.coord.size() == 3);
    FUZZ_CHECK(h.atomName == "H");
  }

  SearchEnd end;
  const std::vector<HydrogenBond> bonds = FindBonds(atoms, starts, hydrogens, &end);
  const auto residues = static_cast<std::int32_t>(starts.size());
  for (std::size_t b = 0; b < bonds.size(); ++b) {
    FUZZ_CHECK(bonds[b].donor >= 1 && bonds[b].donor < residues);
    FUZZ_CHECK(bonds[b].acceptor >= 0 && bonds[b].acceptor < residues);
    FUZZ_CHECK(bonds[b].donor_seq ==
               atoms[static_cast<std::size_t>(starts[bonds[b].donor])].resSeq);
    if (b > 0) {
      const HydrogenBond& p = bonds[b - 1];
      FUZZ_CHECK(p.donor < bonds[b].donor ||
                 (p.donor == bonds[b].donor && p.acceptor < bonds[b].acceptor));
    }
  }

  std::vector<HydrogenBond> reference;
  const SearchEnd reference_end = test::ExhaustiveSearch(atoms, starts, hydrogens, reference);
  FUZZ_CHECK(end == reference_end);
  FUZZ_CHECK(bonds == reference);
  return 0;
}
