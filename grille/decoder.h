// The decoding of grille: the text bytes that show through the card.
//
// WriteDecoded is the PuzzleAction of grille. RunGrille is the whole work of
// grille in the shape of FilterWork: the puzzle loop of grille/puzzles.h with
// WriteDecoded for each puzzle, so it returns and reports as ReadPuzzles
// does.
#ifndef GRILLE_DECODER_H_
#define GRILLE_DECODER_H_

#include <string>

#include "common/reader.h"
#include "common/writer.h"
#include "grille/grid.h"
#include "grille/puzzles.h"

// Writes, in reading order, each text byte whose paired mask cell is a hole
// (the byte 'O'), with the card in its four positions: as it lies, mirrored
// left to right, turned by a half turn, mirrored top to bottom. Then '\n'.
// The mask's cells are left overwritten with a map of its holes.
void WriteDecoded(Grid& mask, const Grid& text, Writer& out);

bool RunGrille(Reader& in, Writer& out, std::string* err);

// The versions WriteDecoded picks from by processor, declared so that tests
// can check each. DecodePacked is defined only where common/pack.h defines
// TOKENSIFT_HAVE_X86_SIMD, and may run only when CpuHasSsse3() holds.
namespace grille_internal {
void DecodePortable(Grid& mask, const Grid& text, Writer& out);
void DecodePacked(Grid& mask, const Grid& text, Writer& out);
// The PuzzleRun of grille where CpuHasSsse3() holds: small puzzles decoded
// straight from the input, as DecodePacked would decode them.
size_t TakeSmallPuzzlesPacked(std::string_view block, Writer& out,
                              int64_t* puzzles);
}  // namespace grille_internal

#endif  // GRILLE_DECODER_H_
