#pragma once
// The MODEL record of a PDB file.

#include <cstdint>
#include <string_view>

#include <quelltor/structure/pdb_record.hpp>

namespace quelltor {

/// A MODEL record: the word in columns 1-5, then the end of the line or
/// white space. Its number is atoi of what follows the word (the serial
/// stands in columns 11-14, well inside the head the line splitter keeps).
inline bool ModelNumberOf(std::string_view line, std::int32_t& model) {
  if (line.size() < 5 || line.compare(0, 5, "MODEL") != 0) return false;
  if (line.size() > 5 && line[5] != ' ' && line[5] != '\t') return false;
  model = field_atoi(line.substr(5));
  return true;
}

}  // namespace quelltor
