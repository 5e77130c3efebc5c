// RunGrilleTrace: the whole work of grille-trace, in the shape of FilterWork
// (common/filter.h). It reads puzzles exactly as grille does, with the same
// loop (grille/puzzles.h) and the same small-puzzle run
// (grille/small_puzzles.h), and writes the marker line for each, so it
// returns and reports as ReadPuzzles does.
#ifndef GRILLE_GRILLE_TRACE_H_
#define GRILLE_GRILLE_TRACE_H_

#include <string>

#include "common/reader.h"
#include "common/writer.h"

bool RunGrilleTrace(Reader& in, Writer& out, std::string* err);

#endif  // GRILLE_GRILLE_TRACE_H_
