/*
 * Checks how one fixed-column ATOM line becomes a ResUnit, from the helpers up to the whole
 * record. Tables of literal inputs pin down the blank trimming and the number conversions, while
 * lines built by atom_line go through FillRecord to show the atom name reordering and the column
 * bounds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <quelltor/structure/pdb_record.hpp>

#include "support/test_support.hpp"

namespace quelltor {
namespace {

using test::atom_line;

TEST(trim, strips_spaces_only) {
  // Tabs, carriage returns and inner blanks must survive; only spaces at the two ends go.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"   ", ""}, {" CA ", "CA"}, {"N", "N"}, {"\tN \r", "\tN \r"}, {"  A B  ", "A B"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(trim(in), out) << in;
}

TEST(pdb_record, atom_name_moves_column_13_behind_the_rest) {
  // For "2HG1", columns 14-16 give "HG1" and the 2 of column 13 goes behind, making "HG12".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" N  ", "N"},    {" CA ", "CA"}, {" OXT", "OXT"}, {"1HB ", "HB1"}, {"2HG1", "HG12"},
      {"HG12", "G12H"}, {"    ", ""},   {"H   ", "H"},   {" C A", "C A"}};
  for (const auto& [columns, name] : cases) {
    ResUnit r;
    FillRecord(atom_line(columns, 1, "0", "0", "0"), r);
    EXPECT_EQ(r.atomName, name) << '"' << columns << '"';
  }
}

TEST(pdb_record, takes_every_field_from_its_columns) {
  ResUnit r;
  std::string line = atom_line(" CB ", -52, "   1.5e1", "  -0.125", "12345678", 'X', 'B', "SER");
  // Digits right behind the full z field show that conversion must stop at the field's end.
  line += "99.99 trailing columns are ignored";
  FillRecord(line, r);
  EXPECT_EQ(r.atomName, "CB");
  EXPECT_EQ(r.resName, "SER");
  EXPECT_EQ(r.chainID, 'B');
  EXPECT_EQ(r.resSeq, -52);
  EXPECT_EQ(r.iCode, 'X');
  ASSERT_EQ(r.coord.size(), 3u);
  EXPECT_EQ(r.coord[0], 15.0f);
  EXPECT_EQ(r.coord[1], -0.125f);
  EXPECT_EQ(r.coord[2], 12345678.0f);  // "12345678", rounded to float
}

TEST(pdb_record, conversions_follow_atoi_and_atof) {
  struct Case {
    const char* text;
    int as_int;
  };
  // Leading zeros stay decimal, and an inner blank ends the number.
  for (const Case& c : std::vector<Case>{{"    ", 0},
                                         {"  12", 12},
                                         {"0012", 12},
                                         {"-999", -999},
                                         {" +7x", 7},
                                         {"1 2 ", 1},
                                         {"abc1", 0}}) {
    EXPECT_EQ(field_atoi(c.text), c.as_int) << c.text;
  }
  EXPECT_EQ(field_atof("        "), 0.0f);
  EXPECT_EQ(field_atof("  1.0005"), static_cast<float>(1.0005));
  EXPECT_TRUE(std::isnan(field_atof("     nan")));
  EXPECT_TRUE(std::isinf(field_atof("    1e39")));  // beyond float
  EXPECT_EQ(field_atof("  0x1p-3"), 0.125f);
  // The literal is split because "\034" would be a single octal escape; the length 5 carries the
  // view past the NUL.
  EXPECT_EQ(field_atof(std::string_view("12\0"
                                        "34",
                                        5)),
            12.0f);  // NUL ends it
  // -0 equals 0 in a comparison, so only the sign bit tells them apart.
  EXPECT_TRUE(std::signbit(field_atof("      -0")));
}

}  // namespace
}  // namespace quelltor
