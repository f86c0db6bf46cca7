// Members inflated by zlib alone.

#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "input/gzip/gzip_decoder.hpp"

namespace quelltor {

namespace {

// zlib window bits plus 16: expect a gzip header and trailer, check the CRC
// and the length.
constexpr int kGzipWindowBits = 15 + 16;

class ZlibInflater final : public MemberInflater {
 public:
  ZlibInflater() = default;
  ZlibInflater(const ZlibInflater&) = delete;
  ZlibInflater& operator=(const ZlibInflater&) = delete;
  ~ZlibInflater() override {
    if (ready_) inflateEnd(&stream_);
  }

  bool start() override {
    output_full_ = false;
    if (ready_) return inflateReset(&stream_) == Z_OK;
    ready_ = inflateInit2(&stream_, kGzipWindowBits) == Z_OK;
    return ready_;
  }

  Step inflate(CompressedInput& input, unsigned char* out, std::size_t capacity) override {
    // The input ended inside the member: truncated (or a read error). zlib
    // may still hold decoded bytes when it last stopped for want of room.
    if (input.pending() == 0 && !input.fill() && !output_full_) return {0, Status::failed};
    z_stream& z = stream_;
    z.next_in = input.data();
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(input.pending(), 1u << 30));
    z.next_out = out;
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(capacity, 1u << 30));
    const uInt in_before = z.avail_in, out_before = z.avail_out;
    const int status = ::inflate(&z, Z_NO_FLUSH);
    input.consume(in_before - z.avail_in);
    const std::size_t produced = out_before - z.avail_out;
    output_full_ = z.avail_out == 0;
    zlib_bytes_ += produced;
    if (status == Z_STREAM_END) return {produced, Status::member_end};
    if (status == Z_OK || (status == Z_BUF_ERROR && z.avail_in == 0))
      return {produced, Status::more};
    // Damaged data, a bad header or check value, or no memory: hand out
    // what came before it, then report the failure.
    return {produced, Status::failed};
  }

  std::uint64_t zlib_bytes() const override { return zlib_bytes_; }

 private:
  z_stream stream_{};
  std::uint64_t zlib_bytes_ = 0;
  bool ready_ = false;        // inflateInit2 succeeded
  bool output_full_ = false;  // the last call filled its output
};

}  // namespace

std::unique_ptr<MemberInflater> MakeZlibInflater() { return std::make_unique<ZlibInflater>(); }

}  // namespace quelltor
