/*
 * Decodes puzzles through the shared loop: small ones in runs, others by rows or from whole grids.
 */
#include "grille/grille.h"

#include "common/simd.h"
#include "grille/decoder.h"
#include "grille/puzzles.h"
#include "grille/small_puzzles.h"

bool RunGrille(Reader& in, Writer& out, std::string* err) {
  static const PuzzleRun run = Pick(kSmallPuzzleRunVersions<DecodeShown>);
  DecodeRows rows;
  return ReadPuzzles(in, out, err, WriteDecoded, run, &rows);
}
