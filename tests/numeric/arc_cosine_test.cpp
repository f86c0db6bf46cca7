// The arc cosine of the page's build against the C library's acosf that the
// tool calls: every float from -1 to 1, bit for bit.

#include "numeric/arc_cosine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "support/test_support.hpp"

namespace quelltor {
namespace {

using test::bits;
using test::from_bits;

// Both signs of every magnitude up to 1: some two thousand million values,
// shared among the processors (a few seconds).
TEST(arc_cosine, fdlibm_acosf_is_the_c_librarys_on_every_cosine) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "the C library here is not glibc";
#endif
  constexpr std::uint32_t kOne = 0x3f800000;
  constexpr std::uint32_t kSlices = 4096;
  std::atomic<std::uint32_t> next{0};
  std::atomic<std::uint64_t> differ{0};
  std::atomic<std::uint32_t> first_differ{std::numeric_limits<std::uint32_t>::max()};
  auto work = [&] {
    for (std::uint32_t slice; (slice = next.fetch_add(1)) < kSlices;) {
      const std::uint32_t from = static_cast<std::uint32_t>(std::uint64_t{kOne + 1} * slice / kSlices);
      const std::uint32_t to = static_cast<std::uint32_t>(std::uint64_t{kOne + 1} * (slice + 1) / kSlices);
      for (std::uint32_t magnitude = from; magnitude < to; ++magnitude) {
        for (const std::uint32_t sign : {0u, 0x80000000u}) {
          const float x = from_bits(magnitude | sign);
          if (bits(FdlibmAcosf(x)) != bits(std::acos(x))) {
            if (differ.fetch_add(1) == 0) first_differ = magnitude | sign;
          }
        }
      }
    }
  };
  std::vector<std::thread> threads(std::max(1u, std::thread::hardware_concurrency()) - 1);
  for (std::thread& t : threads) t = std::thread(work);
  work();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(differ.load(), 0u) << "first at the cosine with bits " << std::hex << first_differ;
}

TEST(arc_cosine, outside_the_range_and_special_values) {
  for (const float x : {1.0000001f, -1.0000001f, 2.0f, std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_TRUE(std::isnan(FdlibmAcosf(x))) << x;
  }
  EXPECT_EQ(bits(FdlibmAcosf(1.0f)), 0u);
  EXPECT_EQ(bits(FdlibmAcosf(-1.0f)), 0x40490fdbu);  // pi rounded to float
  EXPECT_EQ(bits(FdlibmAcosf(0.0f)), 0x3fc90fdbu);
  EXPECT_EQ(bits(FdlibmAcosf(-0.0f)), 0x3fc90fdbu);
}

}  // namespace
}  // namespace quelltor
