#pragma once
// Reading the ATOM records of a PDB file on worker threads, chunk by chunk.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <quelltor/structure/model_numbers.hpp>
#include <quelltor/structure/pdb_reader.hpp>
#include <quelltor/structure/res_unit.hpp>

#include "input/byte_source.hpp"
#include "input/read_at.hpp"

namespace quelltor {

/// How a chunked read ended.
enum class ChunkedEnd {
  ok,           ///< the whole input was read
  read_failed,  ///< a read failed; the records before it were appended
  declined,     ///< the records would not fit the room reserved from the size
                ///< (the input grew, or no such room was to be had); nothing
                ///< was appended: read on one thread instead
};

/// Reads the PDB text behind `read` as ReadStructure reads a PDB file, with
/// the same records, start entries and model runs appended: chunk k holds the
/// lines that start at offsets in [cuts[k-1], cuts[k]) (from 0 for the first,
/// to the end of the input for the last; `cuts` ascending). `size` is the
/// input's size as last seen, for the room to reserve. Each chunk is read
/// once, by one of `threads` threads (the calling one among them), which
/// counts its records, then builds them in their places; the residue breaks
/// and models at the seams are settled as the one-thread reader settles
/// them. A read that fails ends the input there: the bytes before it count,
/// a partial last line included. Worker exceptions (no memory) reach the
/// caller after every worker has ended, with the lists as they were.
ChunkedEnd ReadPdbChunks(const ReadAt& read, std::uint64_t size,
                         const std::vector<std::uint64_t>& cuts, unsigned threads, AtomList& atoms,
                         ResidueStarts& starts, ModelRuns* models);

/// ReadPdbChunks on the rest of `source`, from where it stands, which must
/// be the start of a line (offset 0), as a stream read once: the chunks end
/// at `cuts`, then every `step` bytes. `size_hint` is the text's size where
/// it is known, else 0, for the room to reserve: where the records outgrow
/// it, the list grows. Each chunk's bytes are read out of `source` in turn,
/// by the thread that takes the chunk; the bytes in flight are those of a
/// few chunks per thread. ok or read_failed, as the one-thread reader ends.
ChunkedEnd ReadPdbStream(ByteSource& source, std::uint64_t size_hint,
                         const std::vector<std::uint64_t>& cuts, std::uint64_t step,
                         unsigned threads, AtomList& atoms, ResidueStarts& starts,
                         ModelRuns* models);

/// The worker threads that `options` ask for, 1 or more.
unsigned ReadThreads(const ReadOptions& options);

/// The bytes of a stream's chunks: options.chunk_bytes, or down to a quarter
/// of it where that gives each of `threads` two chunks of a text of
/// `size_hint` bytes (0: not known).
std::uint64_t StreamChunkBytes(const ReadOptions& options, unsigned threads,
                               std::uint64_t size_hint);

/// How a stream is read on worker threads.
struct StreamChunking {
  std::uint64_t step = 1;  ///< bytes of a chunk
  unsigned threads = 1;    ///< at most
};

/// A stream of known size is read on threads only where its text fills this
/// many chunks (options.chunk_bytes). The thread that inflates sets the pace,
/// and the calling thread parses PDB lines faster than they come; on a
/// shorter text, starting the workers and handing the bytes over costs more
/// than parsing on them saves.
inline constexpr std::uint64_t kLeastPdbStreamChunks = 16;

/// Whether the text of `source`, gzip or not a regular file, is worth
/// reading on threads: more than one thread, and a text of unknown size or
/// of at least kLeastPdbStreamChunks chunks; and how.
std::optional<StreamChunking> ChunkStream(const ByteSource& source, const ReadOptions& options);

/// ReadPdbStream on the rest of `source` as ChunkStream says. Nothing when
/// the text is to be read on the calling thread instead (nothing is read).
std::optional<ReadStatus> ReadPdbStreamInChunks(ByteSource& source, const ReadOptions& options,
                                                AtomList& atoms, ResidueStarts& starts,
                                                ModelRuns* models);

/// ReadPdbChunks on the regular file at `path` (`size` bytes when it was
/// opened), cut every options.chunk_bytes, when it is worth threads: a plain
/// (not gzip) regular file of at least two chunks, and more than one thread.
/// Nothing when the file is to be read on the calling thread instead (the
/// lists are then untouched).
std::optional<ReadStatus> ReadPdbFileInChunks(const char* path, std::uint64_t size,
                                              const ReadOptions& options, AtomList& atoms,
                                              ResidueStarts& starts, ModelRuns* models);

}  // namespace quelltor
