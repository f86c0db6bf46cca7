#include "geometry/acceptor_grid.hpp"

#include <algorithm>
#include <cmath>

namespace quelltor {
namespace {

constexpr double kCellWidth = 4.0;  // a power of two no smaller than the 3.0 cut-off
constexpr std::int32_t kIndexLimit = std::int32_t{1} << 20;
// The dense layout's budget: a quarter byte per cell (a bit, plus a count per
// 64 cells), so at most 16 bytes per acceptor and a small floor.
constexpr double kDenseCellsPerAcceptor = 64;
constexpr double kDenseCellsFloor = 1 << 16;

struct AxisCell {
  std::int32_t index;
  bool clamped;
};

AxisCell CellOf(float v) {
  const double q = double{v} / kCellWidth;  // exact for every float
  if (q >= -kIndexLimit && q < kIndexLimit) {
    // floor(q), without the library call that std::floor is on this target.
    auto index = static_cast<std::int32_t>(q);  // truncates towards zero
    if (static_cast<double>(index) > q) --index;
    return {index, false};
  }
  return {q > 0 ? kIndexLimit - 1 : -kIndexLimit, true};  // huge, inf, or NaN
}

bool IsFinite(const std::vector<float>& c) {
  return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]);
}

}  // namespace

std::int32_t AcceptorGrid::CellIndex(float v) { return CellOf(v).index; }

AcceptorGrid::AxisRange AcceptorGrid::NeighbourCells(float v) {
  const AxisCell cell = CellOf(v);
  AxisRange range{cell.index - 1, cell.index + 1};
  if (!cell.clamped) {
    // The offset from the cell's lower face, exact: both terms are multiples
    // of v's last place here. A neighbour beyond a face at least 3 away holds
    // only acceptors at least 3 away on this axis.
    const double offset = double{v} - kCellWidth * cell.index;
    if (offset >= 3.0) range.low = cell.index;
    if (kCellWidth - offset >= 3.0) range.high = cell.index;
  }
  range.low = std::max(range.low, -kIndexLimit);
  range.high = std::min(range.high, kIndexLimit - 1);
  return range;
}

AcceptorGrid::AcceptorGrid(const AtomList& atoms, const ResidueStarts& starts) {
  // The acceptors that the search can use, in j order.
  std::vector<GridAcceptor> by_residue;
  by_residue.reserve(starts.size());
  // The records lie far apart in a large list: ask for them ahead of use,
  // the record first and, once it has arrived, its coordinates.
  constexpr std::size_t kAhead = 16;
  auto record_of = [&](std::size_t j) -> const ResUnit* {
    const std::size_t position = static_cast<std::size_t>(starts[j]) + 3;
    return j < starts.size() && position < atoms.size() ? &atoms[position] : nullptr;
  };
  for (std::size_t j = 0; j < starts.size(); ++j) {
    if (const ResUnit* ahead = record_of(j + kAhead)) __builtin_prefetch(ahead);
    if (const ResUnit* near = record_of(j + kAhead / 2)) __builtin_prefetch(near->coord.data());
    const std::size_t position = static_cast<std::size_t>(starts[j]) + 3;
    if (position >= atoms.size()) continue;
    const std::vector<float>& c = atoms[position].coord;
    if (!IsFinite(c)) continue;
    by_residue.push_back(
        GridAcceptor{{c[0], c[1], c[2]}, static_cast<std::uint32_t>(j), atoms[position].resSeq});
  }
  if (by_residue.empty()) return;

  for (int axis = 0; axis < 3; ++axis) {
    low_[axis] = high_[axis] = CellIndex(by_residue.front().xyz[axis]);
  }
  for (const GridAcceptor& a : by_residue) {
    for (int axis = 0; axis < 3; ++axis) {
      const std::int32_t cell = CellIndex(a.xyz[axis]);
      low_[axis] = std::min(low_[axis], cell);
      high_[axis] = std::max(high_[axis], cell);
    }
  }
  double cells = 1;
  for (int axis = 0; axis < 3; ++axis) {
    extent_[axis] = static_cast<std::uint64_t>(std::int64_t{high_[axis]} - low_[axis] + 1);
    cells *= static_cast<double>(extent_[axis]);
  }
  if (cells <= kDenseCellsPerAcceptor * static_cast<double>(by_residue.size()) + kDenseCellsFloor) {
    BuildDense(by_residue);
  } else {
    BuildHashed(by_residue);
  }
}

std::uint64_t AcceptorGrid::LinearCell(const float xyz[3]) const {
  const auto x = static_cast<std::uint64_t>(CellIndex(xyz[0]) - low_[0]);
  const auto y = static_cast<std::uint64_t>(CellIndex(xyz[1]) - low_[1]);
  const auto z = static_cast<std::uint64_t>(CellIndex(xyz[2]) - low_[2]);
  return (z * extent_[1] + y) * extent_[0] + x;
}

void AcceptorGrid::BuildDense(const std::vector<GridAcceptor>& by_residue) {
  const std::uint64_t cells = extent_[0] * extent_[1] * extent_[2];
  // One word more, so that the count at the very end of the box is at hand.
  words_.assign(static_cast<std::size_t>(cells / 64 + 1), OccupancyWord{0, 0});
  for (const GridAcceptor& a : by_residue) {
    const std::uint64_t linear = LinearCell(a.xyz);
    words_[linear >> 6].bits |= std::uint64_t{1} << (linear & 63);
  }
  std::uint32_t occupied = 0;
  for (OccupancyWord& word : words_) {
    word.before = occupied;
    occupied += CountBits(word.bits);
  }
  // A counting sort by cell, stable, so each cell keeps ascending j.
  cell_begin_.assign(occupied + std::size_t{1}, 0);
  for (const GridAcceptor& a : by_residue) ++cell_begin_[OccupiedBefore(LinearCell(a.xyz)) + 1];
  for (std::size_t c = 1; c < cell_begin_.size(); ++c) cell_begin_[c] += cell_begin_[c - 1];
  acceptors_.resize(by_residue.size());
  for (const GridAcceptor& a : by_residue) {
    acceptors_[cell_begin_[OccupiedBefore(LinearCell(a.xyz))]++] = a;
  }
  // Each entry now holds the end of its cell, which is where the next begins.
  std::copy_backward(cell_begin_.begin(), cell_begin_.end() - 1, cell_begin_.end());
  cell_begin_[0] = 0;
}

void AcceptorGrid::BuildHashed(const std::vector<GridAcceptor>& by_residue) {
  // At most one cell per acceptor: a table at least 1.5 times that stays at
  // most two thirds full.
  std::size_t capacity = 16;
  hash_shift_ = 60;
  while (capacity < by_residue.size() + by_residue.size() / 2) {
    capacity *= 2;
    --hash_shift_;
  }
  slots_.assign(capacity, Slot{kEmpty, 0, 0});
  auto key_of = [](const GridAcceptor& a) {
    return Key(CellIndex(a.xyz[0]), CellIndex(a.xyz[1]), CellIndex(a.xyz[2]));
  };
  for (const GridAcceptor& a : by_residue) {
    Slot& slot = slots_[SlotIndex(key_of(a))];
    slot.key = key_of(a);
    ++slot.end;  // counts the cell's acceptors for now
  }
  // Cells take their blocks in the order of their first acceptor, which
  // keeps neighbouring residues close in memory; each block fills in j order.
  constexpr std::uint32_t kUnplaced = ~std::uint32_t{0};
  for (Slot& slot : slots_) slot.begin = kUnplaced;
  acceptors_.resize(by_residue.size());
  std::uint32_t next = 0;
  for (const GridAcceptor& a : by_residue) {
    Slot& slot = slots_[SlotIndex(key_of(a))];
    if (slot.begin == kUnplaced) {
      slot.begin = next;
      next += slot.end;
      slot.end = slot.begin;
    }
    acceptors_[slot.end++] = a;
  }
  // Empty slots must read as empty ranges.
  for (Slot& slot : slots_) {
    if (slot.key == kEmpty) slot.begin = slot.end = 0;
  }
}

}  // namespace quelltor
