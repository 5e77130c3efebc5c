/*
 * Answers each complete puzzle with the marker line through the shared loop: small puzzles taken
 * in runs use WriteMarkerShown, the others WriteMarker, so both must write the same bytes.
 */
#include "grille/grille_trace.h"

#include <cstddef>

#include "common/simd.h"
#include "grille/card.h"
#include "grille/grid.h"
#include "grille/marker.h"
#include "grille/puzzles.h"
#include "grille/small_puzzles.h"

namespace {

void WriteMarker(const Card&, const Grid&, Writer& out) {
  out.Write(kMarkerLine);
}

struct WriteMarkerShown {
  static constexpr size_t MostBytes(size_t) { return kMarkerLine.size(); }

  template <size_t n, Isa isa>
  static char* Write(const char*, const char*, char* dst) {
    return Marker(dst);
  }

  template <Isa isa>
  static char* WriteRows(size_t, const char*, const char*, char* dst) {
    return Marker(dst);
  }

  static char* Marker(char* dst) {
    // The copy adds no terminating null, so exactly 6 bytes are written and the returned end is
    // dst + 6.
    kMarkerLine.copy(dst, kMarkerLine.size());
    return dst + kMarkerLine.size();
  }
};

}  // namespace

bool RunGrilleTrace(Reader& in, Writer& out, std::string* err) {
  static const PuzzleRun run = Pick(kSmallPuzzleRunVersions<WriteMarkerShown>);
  return ReadPuzzles(in, out, err, WriteMarker, run);
}
