// The puzzle loop that grille and grille-trace share, with its messages.
//
// The input is a series of puzzles, each a side n, a mask grid and a text
// grid of n x n non-whitespace bytes, ended by a side of 0. ReadPuzzles runs
// that loop, hands each complete puzzle to a PuzzleAction, and owns every
// error message of the format, so that every program reading puzzles fails
// the same way. The grids belong to one turn of the loop.
//
// ReadPuzzles returns true once the side 0 is read (nothing after it is
// read), or false with a one-line message in `*err` ("line N: expected ...,
// found ...", or the I/O error that stopped the reader). Either way the
// output of every complete puzzle has been handed to `out`; flushing is left
// to the caller. Any bytes are safe input: nothing exits, throws or aborts.
#ifndef GRILLE_PUZZLES_H_
#define GRILLE_PUZZLES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/reader.h"
#include "common/writer.h"
#include "grille/card.h"
#include "grille/grid.h"

// What is written for one puzzle, its mask read as a Card
// (grille/card.h); the card and the text grid have the same side, >= 1.
using PuzzleAction = void (*)(const Card& card, const Grid& text, Writer& out);

// A way to take many puzzles at once from the input already read: it writes
// what the action would for each puzzle that lies whole at the start of
// `block` in a layout it knows, stops before the first that does not, and
// returns the bytes those took (ending with the last cell), with their
// number in `*puzzles`. The loop reads the rest one puzzle at a time. Both
// programs take small puzzles laid out as rows so (grille/small_puzzles.h).
using PuzzleRun = size_t (*)(std::string_view block, Writer& out,
                             int64_t* puzzles);

// A way to write a puzzle from its text a row at a time as the rows are
// read, without keeping the text: a text grid too large for the caches to
// hold between the four positions of the card is read from memory four
// times when it is kept, and once this way. Takes(card) says whether the
// puzzle of that card goes so, and makes ready for it; Row(cells) is then
// handed each row of the text in turn, its n cells followed by
// kGridPadding bytes that are the Row's to overwrite; and Finish(out) writes
// what the action would have. A puzzle whose text is cut short gets no
// Finish, and writes nothing. Finish may hand `out` its own storage by
// reference (Writer::Defer): the loop has it written (Writer::WriteDeferred)
// before the next Takes and before it returns, so that the action may then
// reuse or drop that storage.
class RowsAction {
 public:
  virtual ~RowsAction() = default;
  virtual bool Takes(const Card& card) = 0;
  virtual void Row(char* cells) = 0;
  virtual void Finish(Writer& out) = 0;
};

// Without a run every puzzle goes through ReadCard and readGrid, and without
// `rows` every text is kept whole: the plain loop, which the tests check
// each run and each RowsAction against.
bool ReadPuzzles(Reader& in, Writer& out, std::string* err, PuzzleAction action,
                 PuzzleRun run = nullptr, RowsAction* rows = nullptr);

#endif  // GRILLE_PUZZLES_H_
