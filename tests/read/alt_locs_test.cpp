// The alternate location of every atom, beside the atom list: from PDB
// column 17 and mmCIF label_alt_id, the same on every way of reading.

#include <gtest/gtest.h>
#include <zlib.h>

#include <sstream>
#include <string>
#include <vector>

#include <quelltor/structure/pdb.hpp>

#include "support/gzip_member.hpp"
#include "support/piped_stdin.hpp"
#include "support/test_support.hpp"

namespace quelltor {
namespace {

using test::TempFile;

// Straight from the text: column 17 of every line the reader takes.
AltLocs AltLocsOfPdbText(const std::string& text) {
  AltLocs marks;
  std::istringstream lines(text);
  std::int32_t atom = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 54 || line.compare(0, 4, "ATOM") != 0) continue;
    if (line[16] != ' ') marks.push_back({atom, line[16]});
    ++atom;
  }
  return marks;
}

// The same from an mmCIF text whose ATOM rows are lines of bare values with
// label_alt_id fifth, as the archive writes them.
AltLocs AltLocsOfCifRows(const std::string& text) {
  AltLocs marks;
  std::istringstream lines(text);
  std::int32_t atom = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, 5, "ATOM ") != 0) continue;
    std::istringstream values(line);
    std::string value;
    for (int k = 0; k < 5; ++k) values >> value;
    if (value != ".") marks.push_back({atom, value[0]});
    ++atom;
  }
  return marks;
}

struct Read {
  ReadStatus status = ReadStatus::ok;
  AtomList atoms;
  ResidueStarts starts;
  ModelRuns models;
  AltLocs alt_locs;
};

Read ReadWith(const char* path, unsigned threads, std::size_t chunk_bytes) {
  ReadOptions options;
  options.threads = threads;
  options.chunk_bytes = chunk_bytes;
  Read r;
  r.status = ReadStructure(path, r.atoms, r.starts, nullptr, &r.models, options, &r.alt_locs);
  return r;
}

// 1EJG holds conformers A and B of backbone atoms as well as of side chains;
// each way of reading must find its marks where the text puts them.
TEST(alt_locs, the_same_from_every_form_and_way_of_reading) {
  const std::string pdb = test::file_bytes(QUELLTOR_TEST_DATA "/1ejg.pdb");
  const std::string cif = test::gunzip(test::file_bytes(QUELLTOR_TEST_DATA "/1ejg.cif.gz"));
  const AltLocs in_pdb = AltLocsOfPdbText(pdb);
  const AltLocs in_cif = AltLocsOfCifRows(cif);
  ASSERT_GT(in_pdb.size(), 300u);
  ASSERT_GT(in_cif.size(), 300u);
  struct Form {
    const char* what;
    std::string bytes;
    const AltLocs& want;
  };
  const std::vector<Form> forms = {{"PDB", pdb, in_pdb},
                                   {"PDB, gzip", test::gzip_member(pdb), in_pdb},
                                   {"mmCIF", cif, in_cif},
                                   {"mmCIF, gzip", test::gzip_member(cif), in_cif}};
  for (const Form& form : forms) {
    TempFile file(form.bytes);
    // One thread; at offsets (plain) or in chunks as the text comes (gzip),
    // the chunks small enough that marks fall in many of them.
    for (const auto& [threads, chunk] : {std::pair{1u, std::size_t{1} << 20}, {4u, 3000}}) {
      const Read got = ReadWith(file.path(), threads, chunk);
      EXPECT_EQ(got.status, ReadStatus::ok) << form.what;
      EXPECT_EQ(got.alt_locs, form.want) << form.what << ", " << threads << " threads";
    }
    // A stream read once, in chunks.
    test::with_piped_stdin(form.bytes, [&] {
      EXPECT_EQ(ReadWith("-", 4, 3000).alt_locs, form.want) << form.what << ", standard input";
    });
  }
  // Without asking, nothing changes in the other lists.
  TempFile file(pdb);
  AtomList atoms;
  ResidueStarts starts;
  ASSERT_EQ(ReadStructure(file.path(), atoms, starts), ReadStatus::ok);
  const Read with = ReadWith(file.path(), 1, std::size_t{1} << 20);
  EXPECT_EQ(starts, with.starts);
  EXPECT_EQ(atoms.size(), with.atoms.size());
}

TEST(alt_locs, lookup_and_expansion) {
  const AltLocs marks = {{1, 'A'}, {2, 'B'}, {7, '1'}};
  EXPECT_EQ(AltLocOf(marks, 0), ' ');
  EXPECT_EQ(AltLocOf(marks, 2), 'B');
  EXPECT_EQ(AltLocOf(marks, 7), '1');
  EXPECT_EQ(AltLocOf(marks, 8), ' ');
  EXPECT_EQ(ExpandAltLocs(marks, 8), (std::vector<char>{' ', 'A', 'B', ' ', ' ', ' ', ' ', '1'}));
  EXPECT_EQ(ExpandAltLocs(marks, 2), (std::vector<char>{' ', 'A'}));
}

}  // namespace
}  // namespace quelltor
