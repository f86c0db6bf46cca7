#include "geometry/acceptor_grid.hpp"

#include <algorithm>
#include <cmath>

namespace quelltor {
namespace {

constexpr double kCellWidth = 4.0;  // a power of two no smaller than the 3.0 cut-off
constexpr std::int32_t kIndexLimit = std::int32_t{1} << 20;

struct AxisCell {
  std::int32_t index;
  bool clamped;
};

AxisCell CellOf(float v) {
  const double q = std::floor(double{v} / kCellWidth);  // exact for every float
  if (q >= -kIndexLimit && q <= kIndexLimit - 1) return {static_cast<std::int32_t>(q), false};
  return {q > 0 ? kIndexLimit - 1 : -kIndexLimit, true};  // huge, inf, or NaN
}

bool IsFinite(const std::vector<float>& c) {
  return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]);
}

}  // namespace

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
  // Positions of the acceptor atoms that the search can use, in j order.
  std::vector<std::uint64_t> keys;
  std::vector<std::uint32_t> residues;
  for (std::size_t j = 0; j < starts.size(); ++j) {
    const std::size_t position = static_cast<std::size_t>(starts[j]) + 3;
    if (position >= atoms.size()) continue;
    const std::vector<float>& c = atoms[position].coord;
    if (!IsFinite(c)) continue;
    keys.push_back(Key(CellOf(c[0]).index, CellOf(c[1]).index, CellOf(c[2]).index));
    residues.push_back(static_cast<std::uint32_t>(j));
  }
  if (keys.empty()) return;

  // At most one cell per acceptor: a table at least 1.5 times that stays
  // at most two thirds full.
  std::size_t capacity = 16;
  hash_shift_ = 60;
  while (capacity < keys.size() + keys.size() / 2) {
    capacity *= 2;
    --hash_shift_;
  }
  slots_.assign(capacity, Slot{kEmpty, 0, 0});
  for (const std::uint64_t key : keys) {
    Slot& slot = slots_[SlotIndex(key)];
    slot.key = key;
    ++slot.end;  // counts the cell's acceptors for now
  }
  // Cells take their blocks in the order of their first acceptor, which
  // keeps neighbouring residues close in memory; each block fills in j order.
  constexpr std::uint32_t kUnplaced = ~std::uint32_t{0};
  for (Slot& slot : slots_) slot.begin = kUnplaced;
  acceptors_.resize(keys.size());
  std::uint32_t next = 0;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    Slot& slot = slots_[SlotIndex(keys[k])];
    if (slot.begin == kUnplaced) {
      slot.begin = next;
      next += slot.end;
      slot.end = slot.begin;
    }
    const std::vector<float>& c = atoms[static_cast<std::size_t>(starts[residues[k]]) + 3].coord;
    acceptors_[slot.end++] = GridAcceptor{{c[0], c[1], c[2]}, residues[k]};
  }
  // Empty slots must read as empty ranges.
  for (Slot& slot : slots_) {
    if (slot.key == kEmpty) slot.begin = slot.end = 0;
  }
}

}  // namespace quelltor
