// The PDB writer on records built from fuzzed fields: names of any bytes and
// lengths, any chain and insertion character, any resSeq, any float.
//
// Each input must give
//  - exactly the bytes of the straightforward stream form (every field
//    through the stream's own width, adjustment and fixed notation);
//  - from OutputPDB, a file holding those bytes, or, when a record lacks its
//    coordinates, false with the file left as it was;
//  - where the round trip is defined (every field fits its columns, names
//    without blanks at their ends, no line feed in any field), records that
//    read back as written: the same names, characters and resSeq, each
//    coordinate the float of its 3-decimal text, and residues where resSeq
//    or iCode changes.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include <quelltor/structure/pdb.hpp>

#include "fuzz_support.hpp"
#include "support/reference_writer.hpp"

namespace quelltor::fuzz {
namespace {

float FuzzedCoordinate(Bytes& in) {
  switch (in.byte() % 4) {
    case 0:
      return in.float_bits();
    case 1:  // thousandths, as a file holds them, around the columns' limits
      return static_cast<float>(static_cast<std::int32_t>(in.u32()) % 20000000) / 1000.0f;
    case 2:  // eighths: exact ties at the third decimal
      return static_cast<float>(static_cast<std::int16_t>(in.u32())) / 8.0f;
    default:
      return static_cast<float>(static_cast<std::int8_t>(in.byte())) / 10000.0f;
  }
}

std::int32_t FuzzedResSeq(Bytes& in) {
  switch (in.byte() % 3) {
    case 0:
      return static_cast<std::int32_t>(in.u32());
    case 1:
      return static_cast<std::int16_t>(in.u32());
    default:
      return static_cast<std::int32_t>(in.u32() % 11000) - 1000;
  }
}

bool NoEdgeBlank(const std::string& s) {
  return s.empty() || (s.front() != ' ' && s.back() != ' ');
}

bool HasLineFeed(const std::string& s) { return s.find('\n') != std::string::npos; }

// The field widths of the layout hold the record, and the reader's rules
// give back exactly these values.
bool RoundTrips(const ResUnit& a) {
  if (a.atomName.size() > 3 || !NoEdgeBlank(a.atomName) || HasLineFeed(a.atomName)) return false;
  if (a.resName.size() != 3 || !NoEdgeBlank(a.resName) || HasLineFeed(a.resName)) return false;
  if (a.chainID == '\n' || a.iCode == '\n') return false;
  if (a.resSeq < -999 || a.resSeq > 9999) return false;
  for (const float v : a.coord) {
    char text[64];
    if (std::snprintf(text, sizeof text, "%.3f", static_cast<double>(v)) > 8) return false;
  }
  return true;
}

// What the reader takes from the 8 columns that hold `v`.
float ReadBack(float v) {
  char text[64];
  std::snprintf(text, sizeof text, "%8.3f", static_cast<double>(v));
  return static_cast<float>(std::strtod(text, nullptr));
}

bool SameCoordinate(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace
}  // namespace quelltor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelltor;
  using namespace quelltor::fuzz;
  Bytes in(data, size);
  AtomList atoms;
  bool short_coordinates = false;
  while (!in.empty() && atoms.size() < 200) {
    ResUnit a;
    a.atomName = in.text(6);
    a.resName = in.text(5);
    a.chainID = static_cast<char>(in.byte());
    a.iCode = static_cast<char>(in.byte());
    a.resSeq = FuzzedResSeq(in);
    const std::uint8_t coordinates = in.byte();
    const std::size_t count = coordinates == 0xFF ? in.byte() % 3 : 3;
    short_coordinates |= count < 3;
    for (std::size_t k = 0; k < count; ++k) a.coord.push_back(FuzzedCoordinate(in));
    atoms.push_back(std::move(a));
  }

  const std::string before = "an earlier file\n";
  const MemoryFile file(before);
  const ResidueStarts no_starts;
  const bool written = OutputPDB(atoms, no_starts, file.path());
  if (short_coordinates) {
    FUZZ_CHECK(!written);
    FUZZ_CHECK(file.contents() == before);
    return 0;
  }
  FUZZ_CHECK(written);
  std::ostringstream reference;
  test::reference_write(reference, atoms);
  const std::string bytes = file.contents();
  FUZZ_CHECK(bytes == reference.str());
  std::string lines;
  for (std::size_t i = 0; i < atoms.size(); ++i) AppendAtomLine(lines, i, atoms[i]);
  FUZZ_CHECK(lines + "TER \n" == bytes);

  for (const ResUnit& a : atoms)
    if (!RoundTrips(a)) return 0;
  AtomList back;
  ResidueStarts back_starts;
  FUZZ_CHECK(ReadStructure(file.path(), back, back_starts) == ReadStatus::ok);
  FUZZ_CHECK(back.size() == atoms.size());
  ResidueStarts expected_starts;
  for (std::size_t k = 0; k < atoms.size(); ++k) {
    const ResUnit& a = atoms[k];
    const ResUnit& b = back[k];
    FUZZ_CHECK(b.atomName == a.atomName && b.resName == a.resName);
    FUZZ_CHECK(b.chainID == a.chainID && b.iCode == a.iCode && b.resSeq == a.resSeq);
    for (int axis = 0; axis < 3; ++axis)
      FUZZ_CHECK(SameCoordinate(b.coord[axis], ReadBack(a.coord[axis])));
    if (k == 0 || a.resSeq != atoms[k - 1].resSeq || a.iCode != atoms[k - 1].iCode)
      expected_starts.push_back(static_cast<std::int32_t>(k));
  }
  if (expected_starts.empty()) expected_starts.push_back(0);
  FUZZ_CHECK(back_starts == expected_starts);
  return 0;
}
