#pragma once
// The reader in its most straightforward form, kept as the reference that the
// streaming reader must match: std::getline while the stream is good, whole
// lines, std::string fields, atoi/atof, and a residue buffer that is flushed
// on every break.

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <quelltor/structure/res_unit.hpp>

namespace quelltor::test {

inline std::string reference_trim(std::string s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  const auto last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

/// False when the file cannot be opened (lists untouched).
inline bool reference_read(const char* path, AtomList& atoms, ResidueStarts& starts) {
  std::ifstream in(path);
  if (in.fail()) return false;
  ResUnit work;
  work.coord.assign(3, 0.0f);
  std::vector<ResUnit> buffer;
  long accepted = 0;
  std::int32_t appended = 0;
  auto flush = [&] {
    starts.push_back(appended);
    for (const ResUnit& r : buffer) {
      atoms.push_back(r);
      ++appended;
    }
    buffer.clear();
  };
  std::string line;
  while (in.good()) {
    std::getline(in, line);
    if (line.size() < 54 || line.substr(0, 4) != "ATOM") continue;
    const int res_seq = std::atoi(line.substr(22, 4).c_str());
    if (accepted > 0 && (res_seq != work.resSeq || line[26] != work.iCode)) flush();
    work.resName = reference_trim(line.substr(17, 4));
    work.atomName = reference_trim(reference_trim(line.substr(13, 3)) + line.substr(12, 1));
    work.chainID = line[21];
    work.resSeq = res_seq;
    work.iCode = line[26];
    work.coord[0] = static_cast<float>(std::atof(line.substr(30, 8).c_str()));
    work.coord[1] = static_cast<float>(std::atof(line.substr(38, 8).c_str()));
    work.coord[2] = static_cast<float>(std::atof(line.substr(46, 8).c_str()));
    buffer.push_back(work);
    ++accepted;
  }
  flush();
  return true;
}

}  // namespace quelltor::test
