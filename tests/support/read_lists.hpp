#pragma once
// What a read leaves, for the tests that hold one reader against another.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <quelltor/structure/model_numbers.hpp>
#include <quelltor/structure/pdb_reader.hpp>
#include <quelltor/structure/res_unit.hpp>

namespace quelltor::test {

struct ReadLists {
  ReadStatus status = ReadStatus::ok;
  std::string detail;
  AtomList atoms;
  ResidueStarts starts;
  ModelRuns models;
};

/// Lists that already hold two records, a start entry and a model run, for
/// the tests that a read only appends to them (its start entries and model
/// runs count from its own first record).
inline ReadLists PrefilledLists() {
  const ResUnit before{'Q', 'q', 99, {9, 9, 9}, "X", "Y"};
  ReadLists r;
  r.atoms = {before, before};
  r.starts = {0};
  r.models = {{1, 5}};
  return r;
}

/// Status, detail, start entries, model runs and every atom field by field,
/// coordinates by their bits.
inline ::testing::AssertionResult SameLists(const ReadLists& want, const ReadLists& got) {
  if (want.status != got.status) return ::testing::AssertionFailure() << "status differs";
  if (want.detail != got.detail)
    return ::testing::AssertionFailure()
           << "detail '" << got.detail << "', not '" << want.detail << "'";
  if (want.starts != got.starts) return ::testing::AssertionFailure() << "starts differ";
  if (want.models != got.models) return ::testing::AssertionFailure() << "model runs differ";
  if (want.atoms.size() != got.atoms.size())
    return ::testing::AssertionFailure() << got.atoms.size() << " atoms, not " << want.atoms.size();
  for (std::size_t i = 0; i < want.atoms.size(); ++i) {
    const ResUnit& a = want.atoms[i];
    const ResUnit& b = got.atoms[i];
    const bool same = a.chainID == b.chainID && a.iCode == b.iCode && a.resSeq == b.resSeq &&
                      a.atomName == b.atomName && a.resName == b.resName && a.coord.size() == 3 &&
                      b.coord.size() == 3 &&
                      std::memcmp(a.coord.data(), b.coord.data(), 3 * sizeof(float)) == 0;
    if (!same) return ::testing::AssertionFailure() << "atom " << i << " differs";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace quelltor::test
