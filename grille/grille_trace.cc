#include "grille/grille_trace.h"

#include <cstddef>

#include "common/simd.h"
#include "grille/grid.h"
#include "grille/marker.h"
#include "grille/puzzles.h"
#include "grille/small_puzzles.h"

namespace {

void WriteMarker(Grid&, const Grid&, Writer& out) { out.Write(kMarkerLine); }

struct WriteMarkerShown {
  template <size_t n, Isa isa>
  static void Write(const char*, const char*, Writer& out) {
    out.Write(kMarkerLine);
  }
};

}  // namespace

bool RunGrilleTrace(Reader& in, Writer& out, std::string* err) {
  static const PuzzleRun run = Pick(kSmallPuzzleRunVersions<WriteMarkerShown>);
  return ReadPuzzles(in, out, err, WriteMarker, run);
}
