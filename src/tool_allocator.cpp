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
// The arena takes no lock: only the thread that allocates first (the main
// thread, which runs the static constructors) uses it. The bond search's
// worker threads get their blocks from the system allocator, and an arena
// block that such a thread frees is left unused rather than raced for.

#include <sys/mman.h>

#include <atomic>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kTinyBlock = 16;                      // the default new alignment
constexpr std::size_t kArenaBytes = std::size_t{64} << 30;  // address space only, reserved lazily
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLargeBlock = std::size_t{4} << 20;  // huge pages from here on

struct FreeBlock {
  FreeBlock* next;
};

class TinyArena {
 public:
  constexpr TinyArena() = default;

  void* allocate() {
    if (free_) {
      FreeBlock* block = free_;
      free_ = block->next;
      return block;
    }
    if (next_ == end_ && !reserve()) return nullptr;
    void* block = next_;
    next_ += kTinyBlock;
    return block;
  }

  // The whole reserved region, whose bounds never change once set: another
  // thread may ask while the owner allocates.
  bool owns(const void* p) const {
    const auto* c = static_cast<const char*>(p);
    return c >= begin_ && c < end_;
  }

  void release(void* p) {
    auto* block = static_cast<FreeBlock*>(p);
    block->next = free_;
    free_ = block;
  }

 private:
  bool reserve() {
    if (begin_ || failed_) return false;  // one reservation, never grown
    void* region = ::mmap(nullptr, kArenaBytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED) {
      failed_ = true;
      return false;
    }
    ::madvise(region, kArenaBytes, MADV_HUGEPAGE);
    begin_ = next_ = static_cast<char*>(region);
    end_ = begin_ + kArenaBytes;
    return true;
  }

  char* begin_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  bool failed_ = false;
  FreeBlock* free_ = nullptr;
};

// Constant-initialised (a constexpr constructor) and trivially destroyed, so
// it is ready before any other constructor runs and blocks freed during exit
// still find it.
TinyArena arena;

// True on the thread that owns the arena: the first that allocates.
std::atomic<bool> arena_claimed{false};
thread_local signed char arena_thread = 0;  // 0 unknown, 1 the owner, -1 another

bool OnArenaThread() noexcept {
  if (arena_thread == 0) {
    bool expected = false;
    arena_thread = arena_claimed.compare_exchange_strong(expected, true) ? 1 : -1;
  }
  return arena_thread > 0;
}

// Null when there is no memory left.
void* try_allocate(std::size_t size) noexcept {
  if (size <= kTinyBlock && OnArenaThread()) {
    if (void* p = arena.allocate()) return p;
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
  if (arena.owns(p)) {
    if (OnArenaThread()) arena.release(p);
  } else {
    std::free(p);
  }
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
