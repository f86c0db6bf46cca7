#pragma once
// The tool's two ways of being called.

namespace quelltor::cli {

/// `quelltor FILE`, `quelltor -`, `quelltor -h` and `quelltor` alone: the bond
/// lines of one structure and every message on standard output. Ends the
/// process with the exit status; the lists are left to the end of the
/// process, which returns their memory at once.
[[noreturn]] void RunClassic(int argc, char** argv);

/// Option mode, when the first argument begins with "--": results on
/// standard output, messages on standard error. Returns the exit status: 0,
/// 1 when an input failed or the output could not be written, 2 for a bad
/// command line.
int RunOptionMode(int argc, char** argv);

}  // namespace quelltor::cli
