#pragma once
// A uniform grid of the acceptor atoms, so that the bond search looks only at
// the acceptors near each hydrogen instead of at all of them.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "structure/res_unit.hpp"

namespace quelltor {

/// One acceptor atom: a copy of its coordinates and resSeq, and its residue
/// number j.
struct GridAcceptor {
  float xyz[3];
  std::uint32_t residue;
  std::int32_t res_seq;
};

/// The acceptor atoms (the fourth atom counted from the start of each residue,
/// where the atom list has one) with finite coordinates, in cubic cells.
///
/// Why no pair is missed. Cells are 4 A wide, a power of two, so the cell of
/// a coordinate v is floor(v / 4) computed exactly (v / 4 is exact in double
/// for every float). If |b - a| >= 3 on some axis, dist(a, b) >= 3 under its
/// own arithmetic: the difference, rounded in extended precision, keeps
/// |d| >= 3 (rounding is monotonic and 3 is representable, so this holds also
/// when the difference of huge coordinates is inexact); its square rounds to
/// at least 9; the running float sum only adds terms >= 0 and rounds
/// monotonically, so it stays >= 9 (or becomes inf); and sqrtf(9) = 3. So a
/// pair that passes dist() < 3 differs by less than 3 < 4 on every axis, and
/// its cells differ by at most 1 on every axis: it lies in the 27 cells
/// around the hydrogen's. Within those, an axis neighbour is skipped only
/// when the hydrogen is at least 3 from the shared cell face, which by the
/// same argument rules out every pair in that neighbour.
///
/// Non-finite coordinates never pass dist() < 3 (inf - x is inf, inf - inf
/// and NaN are NaN, and neither sum compares below 9), so such acceptors stay
/// out of the grid. Huge finite coordinates get cell indices clamped to
/// +-2^20: clamping is monotonic and never moves two indices further apart,
/// so the argument above still holds.
///
/// Layout. When the acceptors' bounding box holds at most 64 cells per
/// acceptor (compact structures, also sparse ones), the cells are dense, x
/// fastest: one occupancy bit per cell and a running count per 64 cells give
/// each cell its place among the occupied ones, whose acceptors lie in cell
/// order, so a row of neighbour cells is one range found with two counts.
/// Otherwise (coordinates spread far apart) a hash table maps each occupied
/// cell to its range. Either way memory stays linear in the number of
/// acceptors, whatever the coordinates.
class AcceptorGrid {
 public:
  AcceptorGrid(const AtomList& atoms, const ResidueStarts& starts);

  /// Calls `visit(const GridAcceptor&)` for every acceptor that can be closer
  /// than 3 to `point` by dist(), and for some further ones; each acceptor at
  /// most once, in no particular order.
  template <class Visit>
  void ForEachNear(const float point[3], Visit&& visit) const;

  /// Number of acceptors in the grid.
  std::size_t size() const { return acceptors_.size(); }
  /// True for the dense layout, false for the hashed one.
  bool dense() const { return !words_.empty(); }

 private:
  struct AxisRange {
    std::int32_t low;
    std::int32_t high;
  };
  struct OccupancyWord {
    std::uint64_t bits;    // one per cell, cell 64k + b at bit b
    std::uint32_t before;  // occupied cells in the words before this one
  };
  struct Slot {
    std::uint64_t key;
    std::uint32_t begin;
    std::uint32_t end;
  };

  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

  static AxisRange NeighbourCells(float v);
  static std::int32_t CellIndex(float v);
  static std::uint64_t Key(std::int32_t x, std::int32_t y, std::int32_t z);

  void BuildDense(const std::vector<GridAcceptor>& by_residue);
  void BuildHashed(const std::vector<GridAcceptor>& by_residue);
  std::uint64_t LinearCell(const float xyz[3]) const;
  std::uint32_t OccupiedBefore(std::uint64_t linear) const;
  std::size_t SlotIndex(std::uint64_t key) const;

  std::vector<GridAcceptor> acceptors_;  // grouped by cell, ascending j within a cell

  // Dense layout.
  std::int32_t low_[3] = {0, 0, 0};    // the box's first cell on each axis
  std::int32_t high_[3] = {0, 0, 0};   // and its last
  std::uint64_t extent_[3] = {0, 0, 0};
  std::vector<OccupancyWord> words_;
  std::vector<std::uint32_t> cell_begin_;  // per occupied cell, and the end

  // Hashed layout.
  std::vector<Slot> slots_;  // open addressing, a power of two
  int hash_shift_ = 64;      // 64 - log2(slots_.size())
};

inline std::uint64_t AcceptorGrid::Key(std::int32_t x, std::int32_t y, std::int32_t z) {
  // Indices lie in [-2^20, 2^20): 21 bits each after the shift.
  constexpr std::int64_t kShift = std::int64_t{1} << 20;
  return (static_cast<std::uint64_t>(z + kShift) << 42) |
         (static_cast<std::uint64_t>(y + kShift) << 21) | static_cast<std::uint64_t>(x + kShift);
}

inline std::size_t AcceptorGrid::SlotIndex(std::uint64_t key) const {
  // Fibonacci hashing: the top bits of the product mix all three indices.
  const std::size_t mask = slots_.size() - 1;
  std::size_t index = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> hash_shift_);
  while (slots_[index].key != key && slots_[index].key != kEmpty) index = (index + 1) & mask;
  return index;
}

// Set bits of a word; written out because the baseline x86-64 target has no
// population count instruction and the builtin becomes a library call.
inline std::uint32_t CountBits(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<std::uint32_t>((x * 0x0101010101010101ull) >> 56);
}

inline std::uint32_t AcceptorGrid::OccupiedBefore(std::uint64_t linear) const {
  const OccupancyWord& word = words_[linear >> 6];
  const std::uint64_t below = (std::uint64_t{1} << (linear & 63)) - 1;
  return word.before + CountBits(word.bits & below);
}

template <class Visit>
void AcceptorGrid::ForEachNear(const float point[3], Visit&& visit) const {
  if (acceptors_.empty()) return;
  const AxisRange rx = NeighbourCells(point[0]);
  const AxisRange ry = NeighbourCells(point[1]);
  const AxisRange rz = NeighbourCells(point[2]);
  if (dense()) {
    // Neighbour cells inside the box; outside it there are no acceptors.
    const std::int32_t x0 = rx.low > low_[0] ? rx.low : low_[0];
    const std::int32_t x1 = rx.high < high_[0] ? rx.high : high_[0];
    const std::int32_t y0 = ry.low > low_[1] ? ry.low : low_[1];
    const std::int32_t y1 = ry.high < high_[1] ? ry.high : high_[1];
    const std::int32_t z0 = rz.low > low_[2] ? rz.low : low_[2];
    const std::int32_t z1 = rz.high < high_[2] ? rz.high : high_[2];
    if (x0 > x1 || y0 > y1 || z0 > z1) return;
    const auto row_length = static_cast<std::uint64_t>(x1 - x0 + 1);
    for (std::int32_t z = z0; z <= z1; ++z) {
      for (std::int32_t y = y0; y <= y1; ++y) {
        const std::uint64_t first =
            (static_cast<std::uint64_t>(z - low_[2]) * extent_[1] +
             static_cast<std::uint64_t>(y - low_[1])) * extent_[0] +
            static_cast<std::uint64_t>(x0 - low_[0]);
        const std::uint32_t end = cell_begin_[OccupiedBefore(first + row_length)];
        for (std::uint32_t k = cell_begin_[OccupiedBefore(first)]; k < end; ++k) {
          visit(acceptors_[k]);
        }
      }
    }
    return;
  }
  for (std::int32_t z = rz.low; z <= rz.high; ++z) {
    for (std::int32_t y = ry.low; y <= ry.high; ++y) {
      for (std::int32_t x = rx.low; x <= rx.high; ++x) {
        const Slot& slot = slots_[SlotIndex(Key(x, y, z))];
        for (std::uint32_t k = slot.begin; k < slot.end; ++k) visit(acceptors_[k]);
      }
    }
  }
}

}  // namespace quelltor
