#pragma once
// Input paths listed in a file, one per line.

#include <string>
#include <vector>

namespace quelltor::cli {

/// Appends the paths listed in the file `list` ("-" for standard input) to
/// `paths`. Lines end at a line feed; a carriage return before it is dropped
/// (lists written on Windows), and a line left empty is skipped; every other
/// byte, blanks included, is part of the path. False with a one-line reason
/// in `error` when the list cannot be read or a line holds a NUL byte (no
/// path can).
bool ReadInputList(const std::string& list, std::vector<std::string>& paths, std::string& error);

}  // namespace quelltor::cli
