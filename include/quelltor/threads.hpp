#pragma once
// The number of worker threads that the environment asks for.

namespace quelltor {

/// QUELLTOR_THREADS as a number of threads: a whole number from 1 up (a
/// larger one than any stage starts reads as that stage's most), or 0 when
/// it is unset or anything else, which leaves the choice to each stage.
unsigned ThreadsFromEnvironment();

}  // namespace quelltor
