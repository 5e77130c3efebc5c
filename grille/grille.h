// RunGrille: the whole work of grille, in the shape of FilterWork
// (common/filter.h). It is the puzzle loop of grille/puzzles.h with the
// decoding of grille/decoder.h for each puzzle, and small puzzles laid out as
// rows decoded where they lie (grille/small_puzzles.h), so it returns and
// reports as ReadPuzzles does.
#ifndef GRILLE_GRILLE_H_
#define GRILLE_GRILLE_H_

#include <string>

#include "common/reader.h"
#include "common/writer.h"

bool RunGrille(Reader& in, Writer& out, std::string* err);

#endif  // GRILLE_GRILLE_H_
