#include "grille/grid.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The first allocation is small enough to cost nothing when a huge side is
// followed by a few cells, and large enough that big grids double only a
// handful of times.
constexpr size_t kFirstCells = size_t{1} << 16;

}  // namespace

GridResult readGrid(Reader& in, uint64_t side, Grid* grid) {
  grid->cells_ = nullptr;
  grid->side_ = 0;
  if (side > kMaxSide) return {GridStatus::kTooLarge, 0};
  const size_t n = static_cast<size_t>(side);
  const size_t total = n * n;
  if (total == 0) return {GridStatus::kFilled, 0};

  if (total <= Grid::kInlineCells) {
    size_t filled = in.NextBytes(grid->inline_, total, total + kGridPadding);
    if (filled < total) return {GridStatus::kCutShort, filled};
    std::memset(grid->inline_ + total, 0, kGridPadding);
    grid->cells_ = grid->inline_;
    grid->side_ = n;
    return {GridStatus::kFilled, filled};
  }

  // Storage kept from an earlier grid is used as far as it goes.
  Buffer& heap = grid->heap_;
  const size_t most = total + kGridPadding;
  const size_t first = total < kFirstCells ? total : kFirstCells;
  if (!heap.Grow(first + kGridPadding, most)) {
    return {GridStatus::kOutOfMemory, 0};
  }
  size_t filled = 0;
  for (;;) {
    char* const cells = static_cast<char*>(heap.data());
    const size_t room = heap.capacity() - kGridPadding;
    const size_t wanted = room < total ? room : total;
    filled +=
        in.NextBytes(cells + filled, wanted - filled, heap.capacity() - filled);
    if (filled < wanted) return {GridStatus::kCutShort, filled};
    if (filled == total) break;
    if (!heap.Grow(heap.capacity() + 1, most)) {
      return {GridStatus::kOutOfMemory, filled};
    }
  }
  grid->cells_ = static_cast<char*>(heap.data());
  std::memset(grid->cells_ + total, 0, kGridPadding);
  grid->side_ = n;
  return {GridStatus::kFilled, filled};
}
