// The grille decoder's work, and the puzzle loop it shares with the trace.
//
// The input is a series of puzzles, each a side n, a mask grid and a text
// grid of n x n non-whitespace bytes, ended by a side of 0. ReadPuzzles runs
// that loop, hands each complete puzzle to a PuzzleAction, and owns every
// error message of the format, so that every program reading puzzles fails
// the same way. The grids belong to one turn of the loop.
//
// RunGrille and RunGrilleTrace have the shape of FilterWork: they return true
// once the side 0 is read (nothing after it is read), or false with a
// one-line message in `*err` ("line N: expected ..., found ...", or the I/O
// error that stopped the reader). Either way the output of every complete
// puzzle has been handed to `out`; flushing is left to the caller. Any bytes
// are safe input: nothing exits, throws or aborts.
#ifndef GRILLE_DECODER_H_
#define GRILLE_DECODER_H_

#include <string>
#include <string_view>

#include "common/reader.h"
#include "common/writer.h"
#include "grille/grid.h"

// What is written for one puzzle; the two grids have the same side, >= 1.
// The mask is the action's to use up: the decoder overwrites its cells.
using PuzzleAction = void (*)(Grid& mask, const Grid& text, Writer& out);

bool ReadPuzzles(Reader& in, Writer& out, std::string* err,
                 PuzzleAction action);

// Writes, in reading order, each text byte whose paired mask cell is a hole
// (the byte 'O'), with the card in its four positions: as it lies, mirrored
// left to right, turned by a half turn, mirrored top to bottom. Then '\n'.
// The mask's cells are left overwritten with a map of its holes.
void WriteDecoded(Grid& mask, const Grid& text, Writer& out);

bool RunGrille(Reader& in, Writer& out, std::string* err);

// The marker line the trace programs write.
constexpr std::string_view kMarkerLine = "linia\n";

bool RunGrilleTrace(Reader& in, Writer& out, std::string* err);

// The versions WriteDecoded picks from by processor, declared so that tests
// can check each. DecodePacked is defined only where common/pack.h defines
// FILTERS_HAVE_X86_PACK, and may run only when CanPack() holds.
namespace grille_internal {
void DecodePortable(Grid& mask, const Grid& text, Writer& out);
void DecodePacked(Grid& mask, const Grid& text, Writer& out);
}  // namespace grille_internal

#endif  // GRILLE_DECODER_H_
