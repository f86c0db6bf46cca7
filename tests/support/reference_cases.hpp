#pragma once
// The cases of tests/data/geometry_reference.txt (written by
// tools/geometry_reference.py): three points and the exact results of the
// geometry on them.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace quelltor::test {

struct ReferenceCase {
  int line = 0;
  std::string tag;
  std::vector<float> p0, p1, p2;
  std::uint32_t dist01 = 0, dist12 = 0, dist20 = 0;
  std::uint32_t cosine = 0;               ///< at p1, before the clamp
  std::string clamp;                      ///< keep, to+1, to-1 or fatal
  std::uint32_t hydrogen[3] = {0, 0, 0};  ///< pl_h(C = p0, N = p1, CA = p2)
};

inline std::uint32_t parse_hex(std::istream& in) {
  std::string word;
  in >> word;
  return static_cast<std::uint32_t>(std::stoul(word, nullptr, 16));
}

inline std::vector<float> parse_point(std::istream& in) {
  std::vector<float> p(3);
  for (float& v : p) v = from_bits(parse_hex(in));
  return p;
}

inline std::vector<ReferenceCase> load_cases() {
  std::ifstream file(QUELLTOR_TEST_DATA "/geometry_reference.txt");
  std::vector<ReferenceCase> cases;
  std::string text;
  for (int line = 1; std::getline(file, text); ++line) {
    if (text.empty() || text[0] == '#') continue;
    std::istringstream in(text);
    ReferenceCase c;
    c.line = line;
    in >> c.tag;
    c.p0 = parse_point(in);
    c.p1 = parse_point(in);
    c.p2 = parse_point(in);
    c.dist01 = parse_hex(in);
    c.dist12 = parse_hex(in);
    c.dist20 = parse_hex(in);
    c.cosine = parse_hex(in);
    in >> c.clamp;
    for (std::uint32_t& h : c.hydrogen) h = parse_hex(in);
    if (!in) ADD_FAILURE() << "malformed reference line " << line << ": " << text;
    cases.push_back(c);
  }
  return cases;
}

/// Loaded once per test program.
inline const std::vector<ReferenceCase>& reference_cases() {
  static const std::vector<ReferenceCase> loaded = load_cases();
  return loaded;
}

}  // namespace quelltor::test
