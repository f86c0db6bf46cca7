#pragma once
// The texts the tool prints about itself.

#include <string>

namespace quelltor::cli {

/// The four lines printed when the tool is started without an argument.
std::string ClassicUsage();
/// The classic usage followed by the options: for --help, -h and a bad
/// command line.
std::string UsageText();
/// "Quelltor VERSION" and an end of line.
std::string VersionText();

}  // namespace quelltor::cli
