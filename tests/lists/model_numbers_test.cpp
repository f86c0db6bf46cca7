/*
 * Checks which model number each atom gets, from PDB MODEL records and from the mmCIF model
 * column. Most cases pass a text to models_of, which reads it from a temporary file, checks the
 * form of the runs and expands them to one number per atom. The last test builds its runs by hand
 * and holds the two ways of looking up a model against each other.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <quelltor/structure/pdb.hpp>

#include "support/test_support.hpp"

namespace quelltor {
namespace {

using test::atom_line;
using test::TempFile;

std::vector<std::int32_t> models_of(const std::string& bytes, ReadStatus want = ReadStatus::ok) {
  TempFile file(bytes);
  AtomList atoms;
  ResidueStarts starts;
  ModelRuns runs;
  EXPECT_EQ(ReadStructure(file.path(), atoms, starts, nullptr, &runs), want);
  // The runs themselves stay minimal: a run only where the number changes.
  for (std::size_t r = 0; r < runs.size(); ++r) {
    // Model 1 holds before the first run, so a first run naming 1 would be redundant. Atoms in
    // models 1, 2, 2 need the single run {1, 2}.
    EXPECT_NE(runs[r].model, r == 0 ? 1 : runs[r - 1].model) << r;
    if (r > 0) {
      // Two runs at the same atom would leave the earlier one covering nothing.
      EXPECT_LT(runs[r - 1].first_atom, runs[r].first_atom) << r;
    }
  }
  return ExpandModels(runs, atoms.size());
}

// Residue numbers count up from `first_seq`, one N atom to a residue; no MODEL record is written,
// so callers put their own around the lines.
std::string atoms(int count, int first_seq = 1) {
  std::string out;
  for (int k = 0; k < count; ++k)
    out += atom_line(" N  ", first_seq + k, "1.000", "2.000", "3.000") + "\n";
  return out;
}

TEST(model_numbers, pdb_model_records_as_atoi_reads_them) {
  struct Case {
    const char* what;
    std::string file;
    // One entry for each atom expected in the list, not for each MODEL record.
    std::vector<std::int32_t> models;
  };
  const Case cases[] = {
      {"no MODEL record: model 1", atoms(2), {1, 1}},
      {"two models",
       "MODEL        1\n" + atoms(1) + "ENDMDL\nMODEL        2\n" + atoms(2),
       {1, 2, 2}},
      {"numbers as written, not counted",
       "MODEL        7\n" + atoms(1) + "MODEL        3\n" + atoms(1),
       {7, 3}},
      {"atoms before the first MODEL record are in model 1",
       atoms(1) + "MODEL        5\n" + atoms(1),
       {1, 5}},
      {"the word alone reads 0", "MODEL\n" + atoms(1), {0}},
      {"atoi: sign, and text after the number",
       "MODEL   -4 x\n" + atoms(1) + "MODEL\t 12abc\n" + atoms(1),
       {-4, 12}},
      {"not the word MODEL",
       "MODELS 9\n" + atoms(1) + "model 4\n" + atoms(1) + " MODEL 6\n" + atoms(1),
       {1, 1, 1}},
      {"CR LF line ends", "MODEL        2\r\n" + atoms(1), {2}},
      {"a later MODEL record without atoms changes nothing before it",
       "MODEL        2\n" + atoms(1) + "MODEL        3\n",
       {2}},
  };
  for (const Case& c : cases) EXPECT_EQ(models_of(c.file), c.models) << c.what;
}

TEST(model_numbers, mmcif_pdbx_model_num_column) {
  const std::string head =
      "data_x\nloop_\n_atom_site.group_PDB\n_atom_site.auth_seq_id\n_atom_site.auth_atom_id\n"
      "_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n";
  EXPECT_EQ(models_of(head + "ATOM 1 N 1 2 3\nATOM 2 N 1 2 3\n"), (std::vector<std::int32_t>{1, 1}))
      << "without the column";
  const std::string with = head + "_atom_site.pdbx_PDB_model_num\n";
  // Six rows give five numbers: the HETATM row is not listed, and both nulls, ? and ., read as
  // model 1.
  EXPECT_EQ(models_of(with + "ATOM 1 N 1 2 3 1\nHETATM 2 O 1 2 3 2\nATOM 2 N 1 2 3 2\n"
                             "ATOM 3 N 1 2 3 ?\nATOM 4 N 1 2 3 .\nATOM 5 N 1 2 3 14\n"),
            (std::vector<std::int32_t>{1, 2, 1, 1, 14}))
      << "values, nulls and skipped rows";
  // As gemmi writes an ensemble: no group_PDB; the water is no ATOM row.
  const std::string no_group =
      "data_x\nloop_\n_atom_site.label_comp_id\n_atom_site.auth_seq_id\n"
      "_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n"
      "_atom_site.pdbx_PDB_model_num\n";
  // The first row of model 3 is a water that is skipped, so the run must start at the GLY row
  // after it.
  EXPECT_EQ(models_of(no_group + "ALA 1 1 2 3 1\nHOH 2 1 2 3 1\nALA 1 1 2 3 2\nHOH 2 1 2 3 3\n"
                                 "GLY 1 1 2 3 3\n"),
            (std::vector<std::int32_t>{1, 2, 3}))
      << "without group_PDB";
}

TEST(model_numbers, real_two_model_entry) {
  // 1L2Y's first two NMR models: 304 ATOM records each.
  const std::vector<std::int32_t> pdb = [] {
    AtomList a;
    ResidueStarts s;
    ModelRuns runs;
    EXPECT_EQ(ReadStructure(QUELLTOR_TEST_DATA "/1l2y_two_models.pdb", a, s, nullptr, &runs),
              ReadStatus::ok);
    // Atoms 0 to 303 are in model 1 and need no run; the only run starts at atom 304.
    EXPECT_EQ(runs, (ModelRuns{{304, 2}}));
    return ExpandModels(runs, a.size());
  }();
  ASSERT_EQ(pdb.size(), 608u);
  EXPECT_EQ(pdb.front(), 1);
  // Indices 303 and 304 are the two sides of the boundary, where a run starting one atom off would
  // show.
  EXPECT_EQ(pdb[303], 1);
  EXPECT_EQ(pdb[304], 2);
  EXPECT_EQ(pdb.back(), 2);
}

TEST(model_numbers, model_of_and_expand_agree) {
  // Atoms 0 and 1 precede the first run and are in model 1; 2 to 4 are in model 4, atom 5 is back
  // in 1, and the last run is open-ended.
  const ModelRuns runs = {{2, 4}, {5, 1}, {6, 9}};
  const std::vector<std::int32_t> want = {1, 1, 4, 4, 4, 1, 9, 9};
  EXPECT_EQ(ExpandModels(runs, want.size()), want);
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(ModelOf(runs, k), want[k]) << k;
  EXPECT_EQ(ModelOf({}, 0), 1);
  // A count that ends inside a run cuts it short, and the runs after it add nothing.
  EXPECT_EQ(ExpandModels(runs, 3), (std::vector<std::int32_t>{1, 1, 4}));
}

}  // namespace
}  // namespace quelltor
