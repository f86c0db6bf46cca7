// The executable's allocation functions, linked into this test (so that
// GoogleTest and everything else here allocates through them as well).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

bool aligned(const void* p, std::size_t alignment) {
  return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

TEST(tool_allocator, tiny_blocks_are_aligned_distinct_and_reused) {
  std::vector<char*> blocks;
  for (std::size_t size : {0, 1, 8, 12, 16}) {
    char* p = static_cast<char*>(::operator new(size));
    EXPECT_TRUE(aligned(p, alignof(std::max_align_t))) << size;
    std::memset(p, 0x5A, size);
    blocks.push_back(p);
  }
  for (std::size_t a = 0; a < blocks.size(); ++a) {
    for (std::size_t b = a + 1; b < blocks.size(); ++b) EXPECT_NE(blocks[a], blocks[b]);
  }
  const auto last = reinterpret_cast<std::uintptr_t>(blocks.back());
  ::operator delete(blocks.back());
  char* again = static_cast<char*>(::operator new(12));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(again), last);  // a freed block comes back first
  ::operator delete(again);
  blocks.pop_back();
  for (char* p : blocks) ::operator delete(p);
}

TEST(tool_allocator, blocks_of_every_size_hold_their_bytes) {
  // Random sizes from tiny to several huge pages, each filled with its own
  // pattern and checked before it is freed in random order: an overlap or a
  // block handed out twice shows as a changed byte.
  std::mt19937 rng(17);
  std::map<char*, std::pair<std::size_t, unsigned char>> live;
  auto check_and_free =
      [&live](std::map<char*, std::pair<std::size_t, unsigned char>>::iterator it) {
        const auto [size, fill] = it->second;
        for (std::size_t k = 0; k < size; k += 1 + size / 64) {
          ASSERT_EQ(static_cast<unsigned char>(it->first[k]), fill);
        }
        if (size > 0) {
          ASSERT_EQ(static_cast<unsigned char>(it->first[size - 1]), fill);
        }
        ::operator delete(it->first);
        live.erase(it);
      };
  for (int round = 0; round < 6000; ++round) {
    if (!live.empty() && rng() % 3 == 0) {
      auto it = live.begin();
      std::advance(it, rng() % live.size());
      check_and_free(it);
      continue;
    }
    const std::size_t size = rng() % 50 == 0 ? rng() % (std::size_t{9} << 20) : rng() % 40;
    char* p = static_cast<char*>(::operator new(size));
    ASSERT_TRUE(aligned(p, 16));
    const auto fill = static_cast<unsigned char>(rng());
    std::memset(p, fill, size);
    live[p] = {size, fill};
  }
  while (!live.empty()) check_and_free(live.begin());
}

TEST(tool_allocator, serves_the_containers_of_the_tool) {
  std::vector<std::vector<float>> coords;
  for (int k = 0; k < 100000; ++k) coords.push_back({float(k), float(k) + 1, float(k) + 2});
  std::vector<std::string> names(1000, std::string(40, 'x'));  // beyond the short-string buffer
  for (int k = 0; k < 100000; ++k) ASSERT_EQ(coords[k][2], float(k) + 2);
  EXPECT_EQ(names.back(), std::string(40, 'x'));
  std::unique_ptr<int[]> array(new int[3]{1, 2, 3});
  EXPECT_EQ(array[2], 3);
  void* nothrow = ::operator new(8, std::nothrow);
  EXPECT_NE(nothrow, nullptr);
  ::operator delete(nothrow);
}

TEST(tool_allocator, nothrow_forms_share_the_arena_and_return_null_when_refused) {
  // A tiny block freed by the plain delete comes back first from the nothrow
  // new, and the other way round: both pairs work on the same arena.
  void* plain = ::operator new(12);
  ::operator delete(plain);
  void* nothrow = ::operator new(12, std::nothrow);
  EXPECT_EQ(nothrow, plain);
  ::operator delete(nothrow, std::nothrow);
  void* again = ::operator new[](12);
  EXPECT_EQ(again, plain);
  ::operator delete[](again);
  // More than the address space: null, not an exception.
  EXPECT_EQ(::operator new(std::size_t{1} << 62, std::nothrow), nullptr);
  EXPECT_EQ(::operator new[](std::size_t{1} << 62, std::nothrow), nullptr);
}

TEST(tool_allocator, other_threads_allocate_beside_the_arena_and_leave_it_alone) {
  // The arena belongs to the thread that allocated first (this one, long
  // before the test). Another thread's tiny blocks come from elsewhere, and
  // an arena block that it frees is not handed out again, so the owner's
  // free list never sees a concurrent change.
  char* owner_block = static_cast<char*>(::operator new(12));
  const auto owner_address = reinterpret_cast<std::uintptr_t>(owner_block);
  ::operator delete(owner_block);
  char* mine = static_cast<char*>(::operator new(12));
  const auto mine_address = reinterpret_cast<std::uintptr_t>(mine);
  ASSERT_EQ(mine_address, owner_address);  // the arena's free list at work on this thread
  std::vector<char*> theirs;
  std::thread other([&] {
    for (int k = 0; k < 1000; ++k) {
      char* p = static_cast<char*>(::operator new(12));
      std::memset(p, 0x3C, 12);
      theirs.push_back(p);
    }
    ::operator delete(mine);  // an arena block freed on another thread
    for (std::size_t k = 0; k < theirs.size(); k += 2) ::operator delete(theirs[k]);
  });
  other.join();
  for (std::size_t k = 1; k < theirs.size(); k += 2) {
    EXPECT_NE(reinterpret_cast<std::uintptr_t>(theirs[k]), mine_address);
    EXPECT_EQ(theirs[k][11], 0x3C);
    ::operator delete(theirs[k]);
  }
  char* next = static_cast<char*>(::operator new(12));
  EXPECT_NE(reinterpret_cast<std::uintptr_t>(next), mine_address);  // left unused, not put back
  ::operator delete(next);
}

}  // namespace
