#pragma once
// The header of one deflate block, read far enough to say whether a fast
// inflater may decode the block without ever accepting what zlib rejects.

#include <cstddef>

namespace quelltor {

/// What the first bits of a deflate block say about it.
struct DeflateBlockStart {
  /// The block uses dynamic Huffman codes and its header is well formed: at
  /// most 286 literal/length and 30 distance codes, a complete code-length
  /// code, repeats that stay inside the lengths, and complete literal/length
  /// and distance codes that include the end-of-block symbol. zlib accepts
  /// every such header, and no symbol of such codes is invalid.
  bool complete_dynamic = false;
  /// The block's BFINAL bit (meaningful once its header was readable).
  bool final = false;
};

/// Reads the block header that starts `skip_bits` (0 to 7) bits into `data`,
/// which holds `size` bytes. A header that is not all there counts as not
/// complete_dynamic, as do stored and fixed-code blocks.
DeflateBlockStart ReadDeflateBlockStart(const unsigned char* data, std::size_t size,
                                        unsigned skip_bits);

}  // namespace quelltor
