/*
 * Checks BondLineWriter byte for byte against text built by calling WriteBondLine on a plain
 * string stream. The same list of bonds goes down both paths, and the two strings must match with
 * default and with caller-set format flags. A separate case fixes when lines reach the stream,
 * using one literal line.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <quelltor/geometry/bond_lines.hpp>

namespace quelltor {
namespace {

// Expected bytes: the stream form of WriteBondLine, the tool's original output.
std::string stream_form(const std::vector<HydrogenBond>& bonds,
                        std::ios_base::fmtflags flags = {}) {
  std::ostringstream out;
  // Empty flags mean the stream keeps its defaults; passing them on would clear its dec and skipws
  // bits.
  if (flags) out.flags(flags);
  for (const HydrogenBond& bond : bonds) WriteBondLine(out, bond);
  return out.str();
}

std::vector<HydrogenBond> many_bonds(int count) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  std::vector<HydrogenBond> bonds = {
      {2, 9, 0, 7}, {1, -5, 0, 52}, {kMax, kMin, 0, kMax}, {10, 0, 9, -1}};
  // Seq values run from negative to positive: k = 5 gives -405 and k = 6 gives 7514.
  for (int k = 0; static_cast<int>(bonds.size()) < count; ++k) {
    bonds.push_back({k, k * 7919 - 40000, k / 3, -k});
  }
  return bonds;
}

TEST(bond_line_writer, writes_the_bytes_of_the_stream_form) {
  for (int count : {0, 1, 4, 3000}) {  // 3000 lines are more than one buffer
    const std::vector<HydrogenBond> bonds = many_bonds(count);
    // The writer must be destroyed before out is read: nothing here calls flush, so its destructor
    // has to deliver the lines still held.
    std::ostringstream out;
    {
      BondLineWriter writer(out, false);
      for (const HydrogenBond& bond : bonds) writer.write(bond);
    }
    EXPECT_EQ(out.str(), stream_form(bonds)) << count;
  }
}

TEST(bond_line_writer, holds_lines_until_flushed_unless_each_line_is_flushed) {
  const HydrogenBond bond{2, 9, 0, 7};
  const std::string line = "hydrogen bond between: N of 2 (seq 9 ) and O of 0 (seq 7 )\n";
  std::ostringstream buffered, each;
  BondLineWriter to_buffer(buffered, false);
  BondLineWriter to_each(each, true);
  to_buffer.write(bond);
  to_each.write(bond);
  // Read before the flush below, since afterwards both streams hold the same line.
  EXPECT_EQ(buffered.str(), "");
  EXPECT_EQ(each.str(), line);
  to_buffer.flush();
  EXPECT_EQ(buffered.str(), line);
}

TEST(bond_line_writer, keeps_a_stream_format_that_a_caller_set) {
  const std::vector<HydrogenBond> bonds = many_bonds(10);
  for (const auto flags : {std::ios_base::hex, std::ios_base::dec | std::ios_base::showpos}) {
    std::ostringstream out;
    out.flags(flags);
    {
      BondLineWriter writer(out, false);
      for (const HydrogenBond& bond : bonds) writer.write(bond);
    }
    EXPECT_EQ(out.str(), stream_form(bonds, flags));
  }
}

}  // namespace
}  // namespace quelltor
