#pragma once
// The writer in its most straightforward form, kept as the reference that the
// line formatter must match: every field through the stream's own formatting
// state, one manipulator after the other, exactly in the order of the layout.

#include <cstddef>
#include <fstream>
#include <ostream>

#include <quelltor/structure/res_unit.hpp>

namespace quelltor::test {

/// One ATOM line per record and the closing TER line, on `out` as it stands
/// (a fresh stream: blank fill, decimal, no adjustment flag).
inline void reference_write(std::ostream& out, const AtomList& atoms) {
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const ResUnit& a = atoms[i];
    out.setf(std::ios::left, std::ios::adjustfield);
    out.width(6);
    out << "ATOM";
    out.unsetf(std::ios::left);
    out.width(5);
    out << i << " ";
    if (a.atomName.size() == 4) {
      out.setf(std::ios::left, std::ios::adjustfield);
      out.width(3);
      out << a.atomName;
      out.unsetf(std::ios::left);
    } else {
      out << " ";
      out.setf(std::ios::left, std::ios::adjustfield);
      out.width(3);
      out << a.atomName;
      out.unsetf(std::ios::left);
    }
    out << " " << a.resName << " ";
    out << a.chainID;
    out.width(4);
    out << a.resSeq;
    out << a.iCode << "   ";
    out.setf(std::ios::fixed, std::ios::floatfield);
    out.precision(3);
    for (int k = 0; k < 3; ++k) {
      out.width(8);
      out << a.coord[k];
    }
    out << "\n";
    out.flush();
  }
  out << "TER \n";
}

/// The whole file through a std::ofstream opened with truncation.
inline void reference_output(const AtomList& atoms, const char* path) {
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  reference_write(out, atoms);
}

}  // namespace quelltor::test
