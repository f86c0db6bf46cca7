/*
 * Fetches the bytes that each chunk of a read needs, stopping at a limit, at the end of the input
 * or at a failure. Reads at offsets fill the caller's own buffer and are independent of each
 * other. Stream reads must be loaded in order: each load copies the overlap from the block before
 * it, then continues from the stream. Stream blocks wait in a queue until they are released and,
 * if the rest is to be kept, settled; their storage then serves later blocks.
 */
#include "chunked/chunk_source.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quelltor {
namespace {

// Reads of a range that runs to the end of the input, whose size is not
// known, grow by this much.
constexpr std::size_t kGrowth = std::size_t{1} << 18;

// How many bytes to ask for next, to fill `out` from `at` up to `limit`.
std::size_t WantFrom(std::uint64_t at, std::uint64_t limit) {
  // `at` must lie below `limit`, or the subtraction wraps. From 1000 to a limit of 5000 this asks
  // for 4000 bytes; with no known end, for kGrowth.
  const std::uint64_t want_end = limit == kNoEnd ? at + kGrowth : limit;
  return static_cast<std::size_t>(want_end - at);
}

}  // namespace

// The pointer holds only until the next call, since resizing may move the storage. The size stays
// as it was until grow() counts the bytes really written.
char* ChunkBytes::room(std::size_t count) {
  if (storage_.size() - size_ < count) storage_.resize(size_ + count);
  return storage_.data() + size_;
}

void ChunkBytes::append(const char* bytes, std::size_t count) {
  // Empty storage may have a null data pointer, which memcpy must not be given even for no bytes.
  if (count == 0) return;
  std::memcpy(room(count), bytes, count);
  grow(count);
}

std::optional<std::size_t> FirstLineStart(const ChunkBytes& bytes, std::uint64_t end) {
  // For a chunk [100, 200) the base is 99 and the span 100, so offsets 99 to 198 are searched. A
  // line feed at 99 gives index 1, the chunk's own first byte; one at 199 would start a line at
  // 200, in the next chunk.
  const std::uint64_t span_end = end - 1 - bytes.base;  // end > begin = base + 1
  const auto span = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), span_end));
  const void* found = std::memchr(bytes.data(), '\n', span);
  if (!found) return std::nullopt;
  return static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data()) + 1;
}

void LoadBytes(const ReadAt& read, std::uint64_t base, std::uint64_t limit, ChunkBytes& out) {
  out.base = base;
  out.clear();
  out.stop = ChunkBytes::Stop::enough;
  for (;;) {
    const std::uint64_t at = base + out.size();
    if (at >= limit) break;
    // The whole range at once where it is known.
    const std::size_t want = WantFrom(at, limit);
    // A read may return fewer bytes than asked, so the loop goes on from the new offset; only zero
    // counts as the end.
    const std::ptrdiff_t got = read(out.room(want), want, at);
    if (got < 0) {
      out.stop = ChunkBytes::Stop::failed;
      break;
    }
    if (got == 0) {
      out.stop = ChunkBytes::Stop::end_of_input;
      break;
    }
    out.grow(static_cast<std::size_t>(got));
  }
}

const ChunkBytes& OffsetChunks::load(std::size_t, std::uint64_t base, std::uint64_t limit,
                                     ChunkBytes& own) {
  LoadBytes(read_, base, limit, own);
  return own;
}

StreamChunks::StreamChunks(ByteSource& source, std::uint64_t start, bool keep_rest)
    : source_(source), keep_rest_(keep_rest), position_(start), settled_(start) {}

const ChunkBytes& StreamChunks::load(std::size_t k, std::uint64_t base, std::uint64_t limit,
                                     ChunkBytes&) {
  Block* block;
  {
    // The lock covers the queue alone, so release() need not wait for the stream. The block stays
    // valid after unlocking: a deque keeps its elements in place when its ends change, and
    // free_front() spares the latest one.
    const std::lock_guard<std::mutex> lock(mutex_);
    if (blocks_.empty()) first_block_ = k;
    ChunkBytes bytes;
    if (!spare_.empty()) {
      bytes = std::move(spare_.back());
      spare_.pop_back();
    }
    bytes.clear();
    bytes.base = base;
    // The bytes this chunk shares with the one before it, which stays
    // until now.
    if (!blocks_.empty()) {
      const ChunkBytes& before = blocks_.back().bytes;
      // If the block before holds offsets 0 to 999 and this base is 899, 101 bytes are copied, and
      // the stream goes on at 1000 without a gap.
      const std::uint64_t from = std::max(base, before.base);
      if (from < before.base + before.size())
        bytes.append(before.data() + (from - before.base),
                     static_cast<std::size_t>(before.base + before.size() - from));
    }
    blocks_.push_back(Block{std::move(bytes), false});
    block = &blocks_.back();
  }
  ChunkBytes& bytes = block->bytes;
  bytes.stop = ChunkBytes::Stop::enough;
  // `stopped_` outlasts the call, so once the stream has ended or failed, later chunks do not read
  // from it again.
  while (stopped_ == ChunkBytes::Stop::enough && position_ < limit) {
    const std::size_t want = WantFrom(position_, limit);
    const std::size_t got = source_.read(bytes.room(want), want);
    if (got == 0) {
      stopped_ = source_.failed() ? ChunkBytes::Stop::failed : ChunkBytes::Stop::end_of_input;
      break;
    }
    bytes.grow(got);
    position_ += got;
  }
  // A chunk that got all its bytes keeps `enough`, even if the stream has stopped.
  if (bytes.base + bytes.size() < limit) bytes.stop = stopped_;
  return bytes;
}

void StreamChunks::free_front() {
  // Never the latest block: the next one copies from it.
  while (blocks_.size() > 1 && blocks_.front().released &&
         (!keep_rest_ || blocks_.front().bytes.base + blocks_.front().bytes.size() <= settled_)) {
    spare_.push_back(std::move(blocks_.front().bytes));
    blocks_.pop_front();
    // Keeps k - first_block_ the index of chunk k in the queue.
    ++first_block_;
  }
}

void StreamChunks::release(std::size_t k) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // A chunk already freed or not yet loaded is ignored.
  if (k < first_block_ || k - first_block_ >= blocks_.size()) return;
  blocks_[k - first_block_].released = true;
  free_front();
}

void StreamChunks::settled(std::uint64_t offset) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Calls may come out of order; the offset never moves back.
  settled_ = std::max(settled_, offset);
  free_front();
}

std::string StreamChunks::rest(std::uint64_t from) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::string out;
  std::uint64_t at = from;
  for (const Block& block : blocks_) {
    const ChunkBytes& bytes = block.bytes;
    const std::uint64_t end = bytes.base + bytes.size();
    if (at < bytes.base || at >= end) continue;
    out.append(bytes.data() + (at - bytes.base), static_cast<std::size_t>(end - at));
    // Neighbouring blocks overlap, so moving on to this block's end keeps shared bytes from being
    // added twice.
    at = end;
  }
  return out;
}

}  // namespace quelltor
