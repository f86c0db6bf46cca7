// Members inflated by ISA-L, block by block, with zlib as the judge of
// everything that is not plainly well formed.
//
// ISA-L decodes well-formed deflate data to the same bytes as zlib, but it
// checks less: it takes incomplete Huffman codes and some damaged headers
// that zlib rejects, so on damaged input it would hand out bytes zlib never
// produces, and it holds back the last few symbols of a truncated stream.
// So ISA-L only ever sees single blocks whose header has been read here and
// found well formed (DeflateBlockStart::complete_dynamic), and it is made to
// stop at the end of each (its BFINAL bit is set as it is handed over).
// zlib decodes everything else: the gzip header, stored and fixed-code
// blocks, damaged headers. When ISA-L reports an error inside a block, or
// the input ends there, zlib decodes the block again from its start, passes
// over the bytes ISA-L already handed out and decides the rest; so what is
// handed out before a failure, and the failure itself, are zlib's. The
// trailer's CRC and length are checked here as zlib checks them.

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "input/gzip/deflate_block.hpp"
#include "input/gzip/gzip_decoder.hpp"

namespace quelltor {

namespace {

constexpr int kGzipWindowBits = 15 + 16;
constexpr int kRawWindowBits = -15;
constexpr std::size_t kWindow = std::size_t{1} << 15;
// More than the longest block header (under 300 bytes).
constexpr std::size_t kHeaderLook = 1024;
// ISA-L's block must stay in the input until it ends, in case zlib has to
// decode it again; a longer block is finished by zlib.
constexpr std::size_t kMaxKeptInput = std::size_t{1} << 21;
// zlib's bit buffer holds at most a few bytes: these stay in the input when
// zlib has consumed the rest, so that its position can be found again.
constexpr std::size_t kZlibKeep = 8;
constexpr std::size_t kMaxCall = std::size_t{1} << 30;

/// The last 32 KiB of a member's output: what a block may refer back to.
/// Kept as a ring, so that appending costs what it appends, however small
/// the reads; the bytes are put in order when a block needs them.
class Window {
 public:
  void append(const unsigned char* bytes, std::size_t count) {
    if (count >= kWindow) {
      bytes += count - kWindow;
      count = kWindow;
    }
    const std::size_t first = std::min(count, kWindow - head_);
    std::memcpy(data_.data() + head_, bytes, first);
    std::memcpy(data_.data(), bytes + first, count - first);
    head_ = (head_ + count) % kWindow;
    size_ = std::min(kWindow, size_ + count);
  }
  void clear() { size_ = head_ = 0; }
  /// The bytes, the oldest first.
  unsigned char* data() {
    // Until the ring is full they start at its front.
    if (size_ == kWindow && head_ != 0) {
      unsigned char oldest[kWindow];
      const std::size_t tail = kWindow - head_;
      std::memcpy(oldest, data_.data() + head_, tail);
      std::memmove(data_.data() + tail, data_.data(), head_);
      std::memcpy(data_.data(), oldest, tail);
      head_ = 0;
    }
    return data_.data();
  }
  std::size_t size() const { return size_; }

 private:
  std::array<unsigned char, kWindow> data_{};
  std::size_t size_ = 0;
  std::size_t head_ = 0;  // where the next byte goes
};

std::uint32_t ReadLittle32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

class IsalInflater final : public MemberInflater {
 public:
  IsalInflater() : isal_(std::make_unique<inflate_state>()) {
    isal_inflate_init(isal_.get());
    gzip_ready_ = inflateInit2(&gzip_, kGzipWindowBits) == Z_OK;
    raw_ready_ = inflateInit2(&raw_, kRawWindowBits) == Z_OK;
  }
  IsalInflater(const IsalInflater&) = delete;
  IsalInflater& operator=(const IsalInflater&) = delete;
  ~IsalInflater() override {
    if (gzip_ready_) inflateEnd(&gzip_);
    if (raw_ready_) inflateEnd(&raw_);
  }

  bool start() override {
    if (!gzip_ready_ || !raw_ready_ || inflateReset(&gzip_) != Z_OK) return false;
    phase_ = Phase::header;
    bit_ = 0;
    next_ = 0;
    crc_ = 0;
    size_ = 0;
    window_.clear();
    return true;
  }

  std::uint64_t zlib_bytes() const override { return zlib_bytes_; }

  Step inflate(CompressedInput& input, unsigned char* out, std::size_t capacity) override {
    capacity = std::min(capacity, kMaxCall);
    switch (phase_) {
      case Phase::header:
        return header(input);
      case Phase::block_start:
        return block_start(input);
      case Phase::isal_block:
        return isal_block(input, out, capacity);
      case Phase::zlib_block:
        return zlib_block(input, out, capacity);
      case Phase::trailer:
        return trailer(input);
    }
    return {0, Status::failed};
  }

 private:
  enum class Phase { header, block_start, isal_block, zlib_block, trailer };

  // The input position is input.data() plus bit_ bits; an inflater at work
  // has taken the bytes up to input.data() + next_.

  // Moves the position to `bits` bits past input.data(), once an inflater
  // that has taken next_ bytes ends a block there.
  void move_to(std::size_t bits) {
    input_->consume(bits / 8);
    next_ -= bits / 8;
    bit_ = static_cast<unsigned>(bits % 8);
  }

  // Ensures zlib (which has taken every pending byte) has more input: drops
  // all but the last few bytes it took, then reads. False at the end of the
  // input or on a read error.
  bool more_for_zlib() {
    if (next_ > kZlibKeep) {
      input_->consume(next_ - kZlibKeep);
      next_ = kZlibKeep;
      bit_ = 0;
    }
    return input_->fill();
  }

  void account(const unsigned char* bytes, std::size_t count) {
    if (count == 0) return;
    crc_ = crc32_gzip_refl(crc_, bytes, count);
    size_ += count;
    window_.append(bytes, count);
  }

  // zlib reads the gzip header; it stops in front of the first block.
  Step header(CompressedInput& input) {
    input_ = &input;
    for (;;) {
      if (next_ == input.pending() && !more_for_zlib()) return {0, Status::failed};
      gzip_.next_in = input.data() + next_;
      gzip_.avail_in = static_cast<uInt>(std::min(input.pending() - next_, kMaxCall));
      unsigned char none;
      gzip_.next_out = &none;
      gzip_.avail_out = 1;  // a header produces nothing
      const uInt before = gzip_.avail_in;
      const int status = ::inflate(&gzip_, Z_BLOCK);
      next_ += before - gzip_.avail_in;
      if (status != Z_OK && !(status == Z_BUF_ERROR && gzip_.avail_in == 0))
        return {0, Status::failed};
      if (gzip_.data_type & 128) {
        move_to(next_ * 8 - static_cast<unsigned>(gzip_.data_type & 63));
        phase_ = Phase::block_start;
        return {0, Status::more};
      }
    }
  }

  // Reads the next block's header and hands the block to ISA-L or zlib.
  Step block_start(CompressedInput& input) {
    input_ = &input;
    input.set_limit(kMaxKeptInput);
    // The inflater that ended the last block may have taken bytes beyond it.
    next_ = 0;
    input.fill_to(kHeaderLook);  // fewer where the input ends
    if (input.failed()) return {0, Status::failed};
    const DeflateBlockStart block = ReadDeflateBlockStart(input.data(), input.pending(), bit_);
    block_crc_ = crc_;
    block_produced_ = 0;
    if (!block.complete_dynamic) {
      start_zlib(input, window_);
      return {0, Status::more};
    }
    final_block_ = block.final;
    block_window_ = window_;
    isal_inflate_reset(isal_.get());
    isal_->crc_flag = ISAL_DEFLATE;
    if (window_.size() > 0 &&
        isal_inflate_set_dict(isal_.get(), window_.data(),
                              static_cast<std::uint32_t>(window_.size())) != COMP_OK) {
      start_zlib(input, window_);
      return {0, Status::more};
    }
    // The first byte goes in through ISA-L's bit buffer, with the bits of
    // the last block dropped and BFINAL set, so that ISA-L stops at the end
    // of this block.
    isal_->read_in = (input.data()[0] >> bit_) | 1u;
    isal_->read_in_length = static_cast<std::int32_t>(8 - bit_);
    next_ = 1;
    phase_ = Phase::isal_block;
    return {0, Status::more};
  }

  Step isal_block(CompressedInput& input, unsigned char* out, std::size_t capacity) {
    input_ = &input;
    inflate_state& s = *isal_;
    for (;;) {
      if (next_ == input.pending() && !input.fill()) {
        // The input ends inside the block (or the block outgrew the room to
        // keep it): zlib says how it ends.
        return replay(input);
      }
      s.next_in = input.data() + next_;
      s.avail_in = static_cast<std::uint32_t>(std::min(input.pending() - next_, kMaxCall));
      s.next_out = out;
      s.avail_out = static_cast<std::uint32_t>(capacity);
      const std::size_t before = next_;
      const int status = isal_inflate(&s);
      next_ = static_cast<std::size_t>(s.next_in - input.data());
      const std::size_t produced = capacity - s.avail_out;
      // Bytes of a call that found an error are left to zlib.
      if (status != ISAL_DECOMP_OK) return replay(input);
      account(out, produced);
      block_produced_ += produced;
      if (s.block_state == ISAL_BLOCK_FINISH) {
        move_to(next_ * 8 - static_cast<std::size_t>(s.read_in_length));
        phase_ = final_block_ ? Phase::trailer : Phase::block_start;
        return {produced, Status::more};
      }
      if (produced > 0) return {produced, Status::more};
      // Neither output nor input taken: do not spin, let zlib go on.
      if (next_ == before && next_ < input.pending()) return replay(input);
    }
  }

  // zlib takes over the current block at its start, with `window` behind it.
  void start_zlib(CompressedInput& input, Window& window) {
    inflateReset(&raw_);
    zlib_output_full_ = false;
    if (window.size() > 0)
      inflateSetDictionary(&raw_, window.data(), static_cast<uInt>(window.size()));
    next_ = 0;
    if (bit_ > 0) {
      inflatePrime(&raw_, static_cast<int>(8 - bit_), input.data()[0] >> bit_);
      next_ = 1;
    }
    phase_ = Phase::zlib_block;
  }

  // zlib decodes the block ISA-L was on again, from its start; the bytes
  // ISA-L handed out are passed over, and checked against what they were.
  Step replay(CompressedInput& input) {
    start_zlib(input, block_window_);
    skip_ = block_produced_;
    skip_crc_ = 0;
    return {0, Status::more};
  }

  Step zlib_block(CompressedInput& input, unsigned char* out, std::size_t capacity) {
    input_ = &input;
    for (;;) {
      // zlib may still hold decoded bytes when it last stopped for want of
      // room; once it stops with room to spare, the input has to go on.
      if (next_ == input.pending() && !more_for_zlib() && !zlib_output_full_)
        return {0, Status::failed};
      raw_.next_in = input.data() + next_;
      raw_.avail_in = static_cast<uInt>(std::min(input.pending() - next_, kMaxCall));
      raw_.next_out = out;
      const std::size_t room = skip_ > 0 ? std::min<std::uint64_t>(capacity, skip_) : capacity;
      raw_.avail_out = static_cast<uInt>(room);
      const uInt before = raw_.avail_in;
      const int status = ::inflate(&raw_, Z_BLOCK);
      next_ += before - raw_.avail_in;
      zlib_output_full_ = raw_.avail_out == 0;
      std::size_t produced = room - raw_.avail_out;
      zlib_bytes_ += produced;
      if (skip_ > 0) {
        skip_crc_ = crc32_gzip_refl(skip_crc_, out, produced);
        skip_ -= produced;
        produced = 0;
        // zlib must give again what ISA-L gave before it stopped.
        if (skip_ == 0 &&
            crc32_combine(block_crc_, skip_crc_, static_cast<z_off_t>(block_produced_)) != crc_)
          return {0, Status::failed};
      } else {
        account(out, produced);
      }
      if (status != Z_OK && !(status == Z_BUF_ERROR && raw_.avail_in == 0))
        return {produced, Status::failed};
      if (skip_ > 0 && (raw_.data_type & 128)) return {0, Status::failed};
      if (raw_.data_type & 128) {
        // At the end of the block; the bits zlib holds are the next one's.
        const bool final = (raw_.data_type & 64) != 0;
        move_to(next_ * 8 - static_cast<unsigned>(raw_.data_type & 63));
        phase_ = final ? Phase::trailer : Phase::block_start;
        return {produced, Status::more};
      }
      if (produced > 0) return {produced, Status::more};
    }
  }

  // CRC-32 and length of the member's data, after the last block's byte.
  Step trailer(CompressedInput& input) {
    input_ = &input;
    if (bit_ > 0) {
      input.consume(1);
      bit_ = 0;
    }
    next_ = 0;
    if (!input.fill_to(8)) return {0, Status::failed};
    const bool good = ReadLittle32(input.data()) == crc_ &&
                      ReadLittle32(input.data() + 4) == static_cast<std::uint32_t>(size_);
    if (!good) return {0, Status::failed};
    input.consume(8);
    return {0, Status::member_end};
  }

  std::unique_ptr<inflate_state> isal_;
  z_stream gzip_{};  // the header, as zlib reads it
  z_stream raw_{};   // blocks that zlib decodes
  bool gzip_ready_ = false;
  bool raw_ready_ = false;
  CompressedInput* input_ = nullptr;

  Phase phase_ = Phase::header;
  unsigned bit_ = 0;      // bits of input.data()[0] that belong to the last block
  std::size_t next_ = 0;  // bytes of the input the working inflater has taken
  bool final_block_ = false;
  std::uint32_t crc_ = 0;  // of the member's output so far
  std::uint64_t size_ = 0;
  Window window_;  // the end of the member's output so far
  // The state as the current block began, for zlib to begin it again.
  Window block_window_;
  std::uint32_t block_crc_ = 0;
  std::uint64_t block_produced_ = 0;
  std::uint64_t skip_ = 0;  // bytes zlib passes over, which ISA-L handed out
  std::uint32_t skip_crc_ = 0;
  bool zlib_output_full_ = false;  // zlib's last call filled its output
  std::uint64_t zlib_bytes_ = 0;
};

}  // namespace

std::unique_ptr<MemberInflater> MakeIsalInflater() { return std::make_unique<IsalInflater>(); }

}  // namespace quelltor
