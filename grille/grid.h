// Grid and readGrid: the square grids of a grille puzzle.
//
// A Grid holds n x n bytes, row by row, in one block of storage (inside the
// Grid for small grids), followed by kGridPadding zero bytes: the cell copy
// stores, and the decoder loads, whole blocks of 16 bytes, which reach up to
// 15 bytes past the last cell. readGrid fills it with the next n * n
// non-whitespace bytes of a Reader, skipping whitespace wherever it stands,
// a whole input block at a time.
//
// The side comes from the input and may claim far more cells than the input
// holds, so storage follows what is read, not what is claimed: it starts
// small and doubles as cells arrive, and nothing is filled ahead of the cells
// read. A Grid keeps its storage for the next grid read into it, so that a
// run of large puzzles allocates, and has the system give it pages, once.
// Memory is therefore at most about twice the cells of the largest grid read
// into it.
//
// readGrid requires a side from 0 to kMaxSide, the largest side whose cell
// count fits in ptrdiff_t (a larger side returns kTooLarge before anything is
// read). On success the grid holds the cells and its side. On any failure it
// is left empty (side 0) and the result tells how many cells were read before
// the input ended or failed (kCutShort) or memory ran out (kOutOfMemory); the
// Reader then describes an input failure through Reader::Unexpected. Nothing
// throws and nothing aborts.
#ifndef GRILLE_GRID_H_
#define GRILLE_GRID_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>

#include "common/buffer.h"
#include "common/reader.h"

constexpr size_t kGridPadding = 16;

// A side of 1 to kMaxSmallSide is small: the code for small grids is
// compiled once for each such side, where every loop over rows and cells
// unrolls and every table entry is a constant. For a small side n,
// ForSmallSide calls `f` with std::integral_constant<size_t, n> and returns
// its result; for any other it calls nothing and returns a value-initialized
// result, so that a caller needs no test of its own.
constexpr size_t kMaxSmallSide = 8;

template <typename F>
__attribute__((always_inline)) inline decltype(auto) ForSmallSide(size_t n,
                                                                  F&& f) {
  using Result = decltype(f(std::integral_constant<size_t, 1>()));
  static_assert(kMaxSmallSide == 8);
  switch (n) {
    case 1:
      return f(std::integral_constant<size_t, 1>());
    case 2:
      return f(std::integral_constant<size_t, 2>());
    case 3:
      return f(std::integral_constant<size_t, 3>());
    case 4:
      return f(std::integral_constant<size_t, 4>());
    case 5:
      return f(std::integral_constant<size_t, 5>());
    case 6:
      return f(std::integral_constant<size_t, 6>());
    case 7:
      return f(std::integral_constant<size_t, 7>());
    case 8:
      return f(std::integral_constant<size_t, 8>());
    default:
      return Result();
  }
}

// The largest side whose cell count fits in ptrdiff_t: 3037000499 where
// that has 64 bits.
constexpr uint64_t kMaxSide = [] {
  uint64_t low = 1, high = uint64_t{1} << 32;
  while (high - low > 1) {
    uint64_t middle = low + (high - low) / 2;
    (middle * middle <= uint64_t{PTRDIFF_MAX} ? low : high) = middle;
  }
  return low;
}();
static_assert(sizeof(ptrdiff_t) != 8 || kMaxSide == 3037000499);

enum class GridStatus { kFilled, kTooLarge, kCutShort, kOutOfMemory };

struct GridResult {
  GridStatus status;
  uint64_t cells;  // The cells read, all n * n when kFilled.
};

class Grid {
 public:
  Grid() = default;
  Grid(const Grid&) = delete;
  Grid& operator=(const Grid&) = delete;

  size_t side() const { return side_; }
  const char* data() const { return cells_; }
  const char* row(size_t r) const { return cells_ + r * side_; }

 private:
  // Small grids are kept in the Grid itself: an input of many small
  // puzzles would otherwise spend much of its time allocating.
  static constexpr size_t kInlineCells = kMaxSmallSide * kMaxSmallSide;

  friend GridResult readGrid(Reader& in, uint64_t side, Grid* grid);

  // Into inline_ or heap_, or null while empty.
  char* cells_ = nullptr;
  size_t side_ = 0;
  Buffer heap_;
  alignas(16) char inline_[kInlineCells + kGridPadding];
};

GridResult readGrid(Reader& in, uint64_t side, Grid* grid);

#endif  // GRILLE_GRID_H_
