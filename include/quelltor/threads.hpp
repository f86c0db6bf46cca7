#pragma once
// The number of worker threads that the environment asks for, and that a
// stage starts.

namespace quelltor {

/// QUELLTOR_THREADS as a number of threads: a whole number from 1 up (a
/// larger one than any stage starts reads as that stage's most), or 0 when
/// it is unset or anything else, which leaves the choice to each stage.
unsigned ThreadsFromEnvironment();

/// The threads a stage starts when `asked` for that many, 0 meaning one per
/// processor: from 1 up to `most`.
unsigned ThreadsUpTo(unsigned asked, unsigned most);

}  // namespace quelltor
