// Allocation functions of the quelltor executable (not of the library).
//
// A run of the tool allocates one 12-byte coordinate array per atom and a few
// arrays of hundreds of megabytes. With the system allocator on 4 KiB pages,
// the first touch of every fresh page costs more than parsing the atoms that
// fill it. So here tiny blocks come from one arena, without a header per
// block, and the arena and every large block are backed by transparent huge
// pages where the system offers them (a hint: without it nothing changes but
// the speed).
//
// Every thread takes the arena in slabs of 64 KiB and keeps a free list of
// its own, so the fast paths take no lock: a block freed on any thread goes
// onto that thread's list and is handed out by it next. What a thread still
// holds when it ends (the rest of its slab, its free list) goes to a shared
// spare pool, from which threads refill before they cut a new slab; so
// threads that come and go (the reader's and the search's workers, once per
// structure) reuse the same memory.

#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <type_traits>

namespace {

constexpr std::size_t kTinyBlock = 16;                      // the default new alignment
constexpr std::size_t kArenaBytes = std::size_t{64} << 30;  // address space only, reserved lazily
constexpr std::size_t kSlab = std::size_t{64} << 10;        // a thread's share at a time
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLargeBlock = std::size_t{4} << 20;  // huge pages from here on

struct FreeBlock {
  FreeBlock* next;
};

// Puts the block at `p` at the front of the list from `head` to `tail`.
inline void PushFree(FreeBlock*& head, FreeBlock*& tail, void* p) {
  auto* block = static_cast<FreeBlock*>(p);
  block->next = head;
  if (!head) tail = block;
  head = block;
}

// The blocks a thread hands out: its free list first, then the rest of its
// slab. Trivial, so that it needs no construction or guard on any thread.
struct ThreadCache {
  FreeBlock* free = nullptr;
  FreeBlock* free_tail = nullptr;  // valid while `free` is not null
  char* next = nullptr;
  char* end = nullptr;
  bool armed = false;    // the return at the thread's end is registered
  bool retired = false;  // the thread is ending: arena blocks go to the pool
};

thread_local ThreadCache cache;

// One reservation of address space, shared by every thread; its bounds never
// change once set. Constant-initialised and trivially destroyed, so it is
// ready before any other constructor runs and blocks freed during exit still
// find it.
class Arena {
 public:
  constexpr Arena() = default;

  bool owns(const void* p) const {
    const char* begin = begin_.load(std::memory_order_acquire);
    const auto* c = static_cast<const char*>(p);
    return begin && c >= begin && c < begin + kArenaBytes;
  }

  // Refills `c`, whose list and slab are empty: from the spare pool, or a
  // fresh slab. False when the arena cannot serve.
  bool refill(ThreadCache& c) {
    {
      const std::lock_guard<std::mutex> lock(pool_mutex_);
      if (pool_free_) {
        c.free = pool_free_;
        c.free_tail = pool_free_tail_;
        pool_free_ = pool_free_tail_ = nullptr;
        return true;
      }
      if (spare_count_ > 0) {
        const Range& range = spares_[--spare_count_];
        c.next = range.next;
        c.end = range.end;
        return true;
      }
    }
    char* begin = region();
    if (!begin) return false;
    const std::size_t offset = cursor_.fetch_add(kSlab, std::memory_order_relaxed);
    if (offset > kArenaBytes - kSlab) return false;
    c.next = begin + offset;
    c.end = c.next + kSlab;
    return true;
  }

  // What an ending thread still holds, for the next threads.
  void take_back(ThreadCache& c) {
    const std::lock_guard<std::mutex> lock(pool_mutex_);
    if (c.free) {
      c.free_tail->next = pool_free_;
      if (!pool_free_) pool_free_tail_ = c.free_tail;
      pool_free_ = c.free;
    }
    // A full table of spare ranges loses the rest of a slab, never a block
    // in use.
    if (c.next != c.end && spare_count_ < kSpareRanges) spares_[spare_count_++] = {c.next, c.end};
    c.free = c.free_tail = nullptr;
    c.next = c.end = nullptr;
  }

  // A block freed by an ending thread, after it gave its cache back.
  void put_back(void* p) {
    const std::lock_guard<std::mutex> lock(pool_mutex_);
    PushFree(pool_free_, pool_free_tail_, p);
  }

 private:
  struct Range {
    char* next;
    char* end;
  };
  static constexpr std::size_t kSpareRanges = 256;

  // The reserved region, reserved by the first thread that needs it; a
  // thread that loses the race returns its own reservation.
  char* region() {
    char* begin = begin_.load(std::memory_order_acquire);
    if (begin || failed_.load(std::memory_order_relaxed)) return begin;
    void* mine = ::mmap(nullptr, kArenaBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mine == MAP_FAILED) {
      failed_.store(true, std::memory_order_relaxed);
      return nullptr;
    }
    ::madvise(mine, kArenaBytes, MADV_HUGEPAGE);
    char* expected = nullptr;
    if (begin_.compare_exchange_strong(expected, static_cast<char*>(mine),
                                       std::memory_order_acq_rel)) {
      return static_cast<char*>(mine);
    }
    ::munmap(mine, kArenaBytes);
    return expected;
  }

  std::atomic<char*> begin_{nullptr};
  std::atomic<bool> failed_{false};
  std::atomic<std::size_t> cursor_{0};  // offset of the next fresh slab
  std::mutex pool_mutex_;
  FreeBlock* pool_free_ = nullptr;
  FreeBlock* pool_free_tail_ = nullptr;
  Range spares_[kSpareRanges] = {};
  std::size_t spare_count_ = 0;
};

Arena arena;

static_assert(std::is_trivially_destructible_v<Arena> &&
                  std::is_trivially_destructible_v<ThreadCache>,
              "the allocator must outlive every destructor that frees");

// Gives the thread's cache back when the thread ends. Touched once per
// thread, so the fast paths never pay for its guard.
struct CacheReturn {
  bool used = false;
  ~CacheReturn() {
    arena.take_back(cache);
    cache.retired = true;
  }
};
thread_local CacheReturn cache_return;

void ArmCacheReturn(ThreadCache& c) noexcept {
  cache_return.used = true;  // the first use registers its destructor
  c.armed = true;
}

void* allocate_tiny() noexcept {
  ThreadCache& c = cache;
  if (!c.free && c.next == c.end) {
    if (c.retired) return nullptr;
    if (!c.armed) ArmCacheReturn(c);
    if (!arena.refill(c)) return nullptr;
  }
  if (FreeBlock* block = c.free) {
    c.free = block->next;
    return block;
  }
  void* block = c.next;
  c.next += kTinyBlock;
  return block;
}

// Null when there is no memory left.
void* try_allocate(std::size_t size) noexcept {
  if (size <= kTinyBlock) {
    if (void* p = allocate_tiny()) return p;
  }
  void* p = std::malloc(size ? size : 1);
  if (!p) return nullptr;
  if (size >= kLargeBlock) {
    // The huge pages that lie wholly inside the block.
    const auto first = (reinterpret_cast<std::uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(p) + size) & ~(kHugePage - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
  return p;
}

void* allocate(std::size_t size) {
  void* p = try_allocate(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void release(void* p) noexcept {
  if (!p) return;
  if (!arena.owns(p)) {
    std::free(p);
    return;
  }
  ThreadCache& c = cache;
  if (c.retired) {
    arena.put_back(p);
    return;
  }
  if (!c.armed) ArmCacheReturn(c);
  PushFree(c.free, c.free_tail, p);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
// The nothrow forms too: the C++ library's own would forward to the ones
// above, but a sanitizer's runtime brings its own, which would hand blocks
// from its heap to the release above.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return try_allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return try_allocate(size);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
