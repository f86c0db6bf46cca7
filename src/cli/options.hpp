#pragma once
// The command line of option mode: options first, then the inputs.

#include <string>
#include <string_view>
#include <vector>

namespace quelltor::cli {

enum class OutputFormat { text, tsv, jsonl, svg };

/// What the options asked for. The inputs are not looked at here.
struct Options {
  OutputFormat format = OutputFormat::text;
  std::vector<std::string> inputs;  ///< the arguments after the options
  std::vector<std::string> lists;   ///< the --files-from values, in order
  unsigned threads = 0;             ///< 0 when --threads was not given
  bool progress = true;
  bool help = false;
  bool version = false;
};

/// The options, or the one-line reason why they are not valid.
struct ParsedOptions {
  Options options;
  std::string error;  ///< empty when the options are valid
};

/// Most threads --threads accepts.
inline constexpr unsigned kMostThreads = 256;

/// Reads `args` (the arguments after the program name, the first beginning
/// with "--") from the left: options up to the first argument that is not
/// one, or up to "--"; everything after is an input. Options take their
/// value after "=". --help and --version end the reading.
ParsedOptions ParseOptions(const std::vector<std::string_view>& args);

}  // namespace quelltor::cli
