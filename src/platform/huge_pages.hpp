#pragma once
// A hint that a large block of memory be backed by transparent huge pages.

#include <cstddef>

namespace quelltor {

/// Asks the system to back the whole 2 MiB pages inside [data, data + bytes)
/// with huge pages when they are first touched. Only a hint: where the system
/// has none, or the block holds no whole huge page, nothing changes but the
/// speed. The contents and the block's owner are unaffected.
void AdviseHugePages(const void* data, std::size_t bytes);

}  // namespace quelltor
