#include "grille/puzzles.h"

#include <cstdint>

#include "common/diagnostics.h"

namespace {

// Puts in `*err` the message for a grid that readGrid or ReadCard could not
// fill, and returns false.
bool Failed(Reader& in, GridResult result, int64_t side, int64_t puzzle,
            const char* name, std::string* err) {
  const std::string which = "puzzle " + std::to_string(puzzle);
  if (result.status == GridStatus::kTooLarge) {
    *err = ExpectedAt(
        in.line(),
        "a side of at most " + std::to_string(kMaxSide) + " for " + which,
        std::to_string(side) + " (side too large)");
    return false;
  }
  const int64_t count = side * side;
  const std::string cells = std::to_string(count) +
                            (count == 1 ? " cell" : " cells") + " of the " +
                            name + " grid of " + which;
  const std::string after = " after " + std::to_string(result.cells);
  if (result.status == GridStatus::kOutOfMemory) {
    *err = ExpectedAt(in.line(), cells, "out of memory" + after);
  } else {
    // An I/O error is reported as itself; only the end of the input has a
    // count worth showing.
    *err = in.Unexpected(cells);
    if (!in.failed()) *err += after;
  }
  return false;
}

bool FillCard(Reader& in, int64_t side, int64_t puzzle, Card* card,
              std::string* err) {
  const GridResult result = ReadCard(in, static_cast<uint64_t>(side), card);
  return result.status == GridStatus::kFilled ||
         Failed(in, result, side, puzzle, "mask", err);
}

bool FillGrid(Reader& in, int64_t side, int64_t puzzle, Grid* grid,
              std::string* err) {
  const GridResult result = readGrid(in, static_cast<uint64_t>(side), grid);
  return result.status == GridStatus::kFilled ||
         Failed(in, result, side, puzzle, "text", err);
}

// Reads the text of a puzzle of side `side` a row at a time for `rows`, into
// `row`, exactly as readGrid would read the grid.
bool ReadRows(Reader& in, int64_t side, int64_t puzzle, Buffer& row,
              RowsAction& rows, std::string* err) {
  const size_t n = static_cast<size_t>(side);
  if (!row.Grow(n + kGridPadding, n + kGridPadding)) {
    return Failed(in, {GridStatus::kOutOfMemory, 0}, side, puzzle, "text", err);
  }
  char* const cells = static_cast<char*>(row.data());
  for (size_t r = 0; r < n; ++r) {
    const size_t got = in.NextBytes(cells, n, n + kGridPadding);
    if (got < n) {
      return Failed(in, {GridStatus::kCutShort, r * n + got}, side, puzzle,
                    "text", err);
    }
    rows.Row(cells);
  }
  return true;
}

// ReadPuzzles' loop, which leaves deferred output to it.
bool ReadAllPuzzles(Reader& in, Writer& out, std::string* err,
                    PuzzleAction action, PuzzleRun run, RowsAction* rows) {
  // Kept from one puzzle to the next, with their storage.
  Card card;
  Grid text;
  Buffer row;
  for (int64_t puzzle = 1;; ++puzzle) {
    if (run != nullptr) {
      int64_t taken = 0;
      const size_t used = run(in.Buffered(), out, &taken);
      if (taken > 0) {
        in.Consume(used);
        puzzle += taken;
      }
    }
    int64_t side;
    if (!in.NextInt(&side)) {
      *err = in.Unexpected("the side of puzzle " + std::to_string(puzzle));
      return false;
    }
    if (side == 0) return true;
    if (side < 0) {
      *err = ExpectedAt(
          in.line(), "a side of 0 or more for puzzle " + std::to_string(puzzle),
          std::to_string(side));
      return false;
    }
    if (!FillCard(in, side, puzzle, &card, err)) return false;
    // What the last puzzle's rows handed over has drained, for the most
    // part, while this one's card was read.
    out.WriteDeferred();
    if (rows != nullptr && rows->Takes(card)) {
      if (!ReadRows(in, side, puzzle, row, *rows, err)) return false;
      rows->Finish(out);
      continue;
    }
    if (!FillGrid(in, side, puzzle, &text, err)) return false;
    action(card, text, out);
  }
}

}  // namespace

bool ReadPuzzles(Reader& in, Writer& out, std::string* err, PuzzleAction action,
                 PuzzleRun run, RowsAction* rows) {
  const bool ok = ReadAllPuzzles(in, out, err, action, run, rows);
  out.WriteDeferred();
  return ok;
}
