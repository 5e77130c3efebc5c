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

void Grid::Clear() {
  cells_ = nullptr;
  heap_.reset();
  side_ = 0;
}

void Grid::ClearPadding(size_t side) {
  std::memset(inline_ + side * side, 0, kGridPadding);
}

void Grid::UseInline(size_t side) {
  cells_ = inline_;
  side_ = side;
}

GridResult readGrid(Reader& in, uint64_t side, Grid* grid) {
  grid->Clear();
  if (side > kMaxSide) return {GridStatus::kTooLarge, 0};
  const size_t total = static_cast<size_t>(side * side);
  if (total == 0) return {GridStatus::kFilled, 0};

  if (total <= Grid::kInlineCells) {
    size_t filled = in.NextBytes(grid->inline_, total, total + kGridPadding);
    if (filled < total) return {GridStatus::kCutShort, filled};
    grid->ClearPadding(static_cast<size_t>(side));
    grid->UseInline(static_cast<size_t>(side));
    return {GridStatus::kFilled, filled};
  }

  size_t capacity = total < kFirstCells ? total : kFirstCells;
  std::unique_ptr<char, Grid::Free> cells(
      static_cast<char*>(std::malloc(capacity + kGridPadding)));
  if (cells == nullptr) return {GridStatus::kOutOfMemory, 0};
  size_t filled = 0;
  for (;;) {
    filled += in.NextBytes(cells.get() + filled, capacity - filled,
                           capacity - filled + kGridPadding);
    if (filled < capacity) return {GridStatus::kCutShort, filled};
    if (filled == total) break;
    size_t grown = capacity > total / 2 ? total : capacity * 2;
    char* moved =
        static_cast<char*>(std::realloc(cells.get(), grown + kGridPadding));
    if (moved == nullptr) return {GridStatus::kOutOfMemory, filled};
    cells.release();
    cells.reset(moved);
    capacity = grown;
  }
  std::memset(cells.get() + total, 0, kGridPadding);
  grid->heap_ = std::move(cells);
  grid->cells_ = grid->heap_.get();
  grid->side_ = static_cast<size_t>(side);
  return {GridStatus::kFilled, filled};
}
