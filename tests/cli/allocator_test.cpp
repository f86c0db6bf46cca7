// The executable's allocation functions, linked into this test (so that
// GoogleTest and everything else here allocates through them as well).

#include <gtest/gtest.h>

#include <algorithm>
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
  EXPECT_EQ(::operator new (std::size_t{1} << 62, std::nothrow), nullptr);
  EXPECT_EQ(::operator new[](std::size_t{1} << 62, std::nothrow), nullptr);
}

TEST(tool_allocator, a_block_freed_on_another_thread_serves_that_thread_next) {
  // Each thread hands out from its own free list first, whichever thread
  // allocated the block.
  char* mine = static_cast<char*>(::operator new(12));
  const auto mine_address = reinterpret_cast<std::uintptr_t>(mine);
  std::uintptr_t theirs = 0;
  std::thread other([&] {
    ::operator delete(mine);
    char* p = static_cast<char*>(::operator new(12));
    theirs = reinterpret_cast<std::uintptr_t>(p);
    ::operator delete(p);
  });
  other.join();
  EXPECT_EQ(theirs, mine_address);
  // And back: a block another thread allocated, freed here, comes back here.
  char* from_other = nullptr;
  std::thread maker([&] { from_other = static_cast<char*>(::operator new(8)); });
  maker.join();
  ::operator delete(from_other);
  char* again = static_cast<char*>(::operator new(16));
  EXPECT_EQ(again, from_other);
  ::operator delete(again);
}

TEST(tool_allocator, an_ended_threads_blocks_serve_the_next_thread) {
  // Threads that come and go, one structure after another, reuse the memory
  // the earlier ones freed rather than cutting new slabs each time. Every
  // list is reserved beyond tiny sizes first, so that only the counted blocks
  // and the thread objects' own small states come from the arena.
  constexpr std::size_t kCount = 100;
  std::vector<std::uintptr_t> freed;
  freed.reserve(kCount);
  std::thread first([&freed] {
    std::vector<char*> blocks;
    blocks.reserve(kCount);
    for (std::size_t k = 0; k < kCount; ++k)
      blocks.push_back(static_cast<char*>(::operator new(12)));
    for (char* p : blocks) {
      freed.push_back(reinterpret_cast<std::uintptr_t>(p));
      ::operator delete(p);
    }
  });
  first.join();
  // A few more than were freed, for the thread states freed in between.
  std::vector<std::uintptr_t> got;
  got.reserve(kCount + 4);
  std::thread second([&got] {
    std::vector<char*> blocks;
    blocks.reserve(kCount + 4);
    for (std::size_t k = 0; k < kCount + 4; ++k)
      blocks.push_back(static_cast<char*>(::operator new(12)));
    for (char* p : blocks) got.push_back(reinterpret_cast<std::uintptr_t>(p));
    for (char* p : blocks) ::operator delete(p);
  });
  second.join();
  std::sort(got.begin(), got.end());
  for (std::uintptr_t p : freed) EXPECT_TRUE(std::binary_search(got.begin(), got.end(), p)) << p;
}

TEST(tool_allocator, threads_allocate_and_free_at_once_without_sharing_a_block) {
  // Eight threads allocate tiny and larger blocks at random, each filled with
  // a pattern of its thread and checked before it is freed; half of every
  // thread's blocks are freed by the next thread instead. An overlap, or a
  // block handed to two threads, shows as a changed byte.
  constexpr int kThreads = 8;
  struct Block {
    unsigned char* p;
    std::size_t size;
    unsigned char fill;
  };
  auto check = [](const Block& b) {
    for (std::size_t k = 0; k < b.size; ++k) {
      if (b.p[k] != b.fill) return false;
    }
    return true;
  };
  std::vector<std::vector<Block>> handed(kThreads);
  std::vector<int> bad(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(100 + t);
      std::vector<Block> live;
      for (int round = 0; round < 20000; ++round) {
        if (!live.empty() && rng() % 3 == 0) {
          const std::size_t k = rng() % live.size();
          if (!check(live[k])) ++bad[t];
          ::operator delete(live[k].p);
          live[k] = live.back();
          live.pop_back();
          continue;
        }
        const std::size_t size = rng() % 8 == 0 ? 17 + rng() % 200 : rng() % 17;
        auto* p = static_cast<unsigned char*>(::operator new(size));
        if (reinterpret_cast<std::uintptr_t>(p) % 16 != 0) ++bad[t];
        const auto fill = static_cast<unsigned char>(t * 31 + rng() % 7);
        std::memset(p, fill, size);
        live.push_back({p, size, fill});
      }
      for (std::size_t k = 0; k < live.size(); ++k) {
        if (k % 2 == 0) {
          handed[t].push_back(live[k]);
          continue;
        }
        if (!check(live[k])) ++bad[t];
        ::operator delete(live[k].p);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  threads.clear();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (const Block& b : handed[(t + 1) % kThreads]) {
        if (!check(b)) ++bad[t];
        ::operator delete(b.p);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(bad[t], 0) << t;
}

}  // namespace
