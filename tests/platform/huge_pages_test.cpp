#include "platform/huge_pages.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include <quelltor/structure/pdb.hpp>

#include "support/test_support.hpp"

namespace quelltor {
namespace {

// The VmFlags of the mapping that holds `address`, from /proc/self/smaps.
std::string FlagsOfMapping(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long long low = 0;
    unsigned long long high = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx ", &low, &high) == 2 && line.find(':') > 17) {
      inside = at >= low && at < high;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return {};
}

bool SystemHasHugePages() {
  return ::access("/sys/kernel/mm/transparent_hugepage/enabled", F_OK) == 0;
}

// A large file's atom list asks for huge pages; the hint is all that changes.
TEST(huge_pages, large_atom_list_is_advised) {
  if (!SystemHasHugePages()) GTEST_SKIP() << "no transparent huge pages here";
  const std::string crambin = test::file_bytes(QUELLTOR_TEST_DATA "/1crn.pdb");
  std::string text;
  while (text.size() < (std::size_t{6} << 20)) text += crambin;
  test::TempFile file(text);
  AtomList atoms;
  ResidueStarts starts;
  ASSERT_EQ(ReadStructure(file.path(), atoms, starts), ReadStatus::ok);
  // The middle of the reservation lies in a whole huge page.
  const void* middle = atoms.data() + atoms.capacity() / 2;
  EXPECT_NE(FlagsOfMapping(middle).find(" hg"), std::string::npos) << FlagsOfMapping(middle);
}

TEST(huge_pages, blocks_without_a_whole_huge_page_are_left_alone) {
  if (!SystemHasHugePages()) GTEST_SKIP() << "no transparent huge pages here";
  std::vector<char> small(std::size_t{1} << 20);
  AdviseHugePages(small.data(), small.size());
  EXPECT_EQ(FlagsOfMapping(small.data()).find(" hg"), std::string::npos);
}

}  // namespace
}  // namespace quelltor
