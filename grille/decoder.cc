#include "grille/decoder.h"

#include <cstdint>

namespace {

constexpr char kHole = 'O';

// Rows wider than this are written in pieces, so that the writer never has
// to grow its buffer for a row.
constexpr size_t kPiece = size_t{1} << 12;

// Writes the bytes of `text_row` whose mask cell is a hole; the mask cell of
// column c is mask_row[c], or mask_row[n - 1 - c] when kMirrored. Each byte is
// stored unconditionally and kept by advancing past it only under a hole, so
// the loop has no branch on the cell.
template <bool kMirrored>
void WriteShown(const char* text_row, const char* mask_row, size_t n,
                Writer& out) {
  const char* mask_last = mask_row + n - 1;
  for (size_t start = 0; start < n; start += kPiece) {
    size_t end = n - start > kPiece ? start + kPiece : n;
    char* dst = out.Reserve(end - start);
    size_t k = 0;
    for (size_t c = start; c < end; ++c) {
      dst[k] = text_row[c];
      k += (kMirrored ? *(mask_last - c) : mask_row[c]) == kHole;
    }
    out.Commit(k);
  }
}

std::string AtLine(const Reader& in, const std::string& expected,
                   const std::string& found) {
  return "line " + std::to_string(in.line()) + ": expected " + expected +
         ", found " + found;
}

bool FillGrid(Reader& in, int64_t side, int64_t puzzle, const char* name,
              Grid* grid, std::string* err) {
  GridResult result = readGrid(in, static_cast<uint64_t>(side), grid);
  if (result.status == GridStatus::kFilled) return true;
  const std::string which = "puzzle " + std::to_string(puzzle);
  if (result.status == GridStatus::kTooLarge) {
    *err = AtLine(
        in, "a side of at most " + std::to_string(kMaxSide) + " for " + which,
        std::to_string(side) + " (side too large)");
    return false;
  }
  const int64_t count = side * side;
  const std::string cells = std::to_string(count) +
                            (count == 1 ? " cell" : " cells") + " of the " +
                            name + " grid of " + which;
  const std::string after = " after " + std::to_string(result.cells);
  if (result.status == GridStatus::kOutOfMemory) {
    *err = AtLine(in, cells, "out of memory" + after);
  } else {
    // An I/O error is reported as itself; only the end of the input has a
    // count worth showing.
    *err = in.Unexpected(cells);
    if (!in.failed()) *err += after;
  }
  return false;
}

void WriteMarker(const Grid&, const Grid&, Writer& out) {
  out.Write(kMarkerLine);
}

}  // namespace

bool ReadPuzzles(Reader& in, Writer& out, std::string* err,
                 PuzzleAction action) {
  for (int64_t puzzle = 1;; ++puzzle) {
    int64_t side;
    if (!in.NextInt(&side)) {
      *err = in.Unexpected("the side of puzzle " + std::to_string(puzzle));
      return false;
    }
    if (side == 0) return true;
    if (side < 0) {
      *err =
          AtLine(in, "a side of 0 or more for puzzle " + std::to_string(puzzle),
                 std::to_string(side));
      return false;
    }
    Grid mask, text;
    if (!FillGrid(in, side, puzzle, "mask", &mask, err) ||
        !FillGrid(in, side, puzzle, "text", &text, err)) {
      return false;
    }
    action(mask, text, out);
  }
}

void WriteDecoded(const Grid& mask, const Grid& text, Writer& out) {
  const size_t n = text.side();
  for (size_t r = 0; r < n; ++r) {
    WriteShown<false>(text.row(r), mask.row(r), n, out);
  }
  for (size_t r = 0; r < n; ++r) {
    WriteShown<true>(text.row(r), mask.row(r), n, out);
  }
  for (size_t r = 0; r < n; ++r) {
    WriteShown<true>(text.row(r), mask.row(n - 1 - r), n, out);
  }
  for (size_t r = 0; r < n; ++r) {
    WriteShown<false>(text.row(r), mask.row(n - 1 - r), n, out);
  }
  out.Put('\n');
}

bool RunGrille(Reader& in, Writer& out, std::string* err) {
  return ReadPuzzles(in, out, err, WriteDecoded);
}

bool RunGrilleTrace(Reader& in, Writer& out, std::string* err) {
  return ReadPuzzles(in, out, err, WriteMarker);
}
