/*
 * Turns a run of gzip members into one stream of text. read() lets the member inflater fill the
 * caller's buffer and, at a member's end, has start_next_member() restart it, accept zero padding
 * or fail. Once failed_ or done_ is set, read() returns 0.
 */
#include "input/gzip/gzip_decoder.hpp"

#include <algorithm>

namespace quelltor {

bool HasGzipBackend(GzipBackend backend) {
#ifdef QUELLTOR_HAVE_ISAL
  (void)backend;
  return true;
#else
  return backend == GzipBackend::zlib;
#endif
}

GzipBackend DefaultGzipBackend() {
  return HasGzipBackend(GzipBackend::isal) ? GzipBackend::isal : GzipBackend::zlib;
}

#ifndef QUELLTOR_HAVE_ISAL
std::unique_ptr<MemberInflater> MakeIsalInflater() { return nullptr; }
#endif

GzipDecoder::GzipDecoder(CompressedInput& input, GzipBackend backend) : input_(input) {
  if (backend == GzipBackend::isal) member_ = MakeIsalInflater();
  if (!member_) member_ = MakeZlibInflater();
  failed_ = !member_ || !member_->start();
}

bool GzipDecoder::start_next_member() {
  const bool member = input_.next_is_gzip();
  // A read error also makes next_is_gzip() false, so it is sorted out before leftover bytes are
  // judged as padding.
  if (input_.failed()) return false;
  if (member) {
    if (member_->start()) return true;
    failed_ = true;
    return false;
  }
  // Archives and tape blocks pad gzip files with zeros; anything else after
  // a complete member is damage, or a file we cannot vouch for.
  do {
    const unsigned char* first = input_.data();
    if (std::any_of(first, first + input_.pending(), [](unsigned char b) { return b != 0; })) {
      failed_ = true;
      return false;
    }
    // Dropping the zeros gives fill() room, so it returns false only at the end or on an error.
    input_.consume(input_.pending());
  } while (input_.fill());
  return false;
}

std::size_t GzipDecoder::read(char* buffer, std::size_t capacity) {
  if (failed_ || done_ || capacity == 0) return 0;
  unsigned char* out = reinterpret_cast<unsigned char*>(buffer);
  std::size_t produced = 0;
  // An empty member yields no bytes; returning 0 for it would look like the end of the input.
  while (produced == 0) {
    const MemberInflater::Step step = member_->inflate(input_, out, capacity);
    produced = step.produced;
    if (step.status == MemberInflater::Status::failed || input_.failed()) {
      failed_ = true;
      return produced;
    }
    if (step.status == MemberInflater::Status::member_end) {
      if (!start_next_member()) {
        if (input_.failed()) failed_ = true;
        done_ = !failed_;
        return produced;
      }
    }
  }
  return produced;
}

}  // namespace quelltor
