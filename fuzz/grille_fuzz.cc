// A whole run of grille on arbitrary bytes, checked against a plain reading
// of the same format that takes one cell at a time and looks up each card
// position's pairing cell by cell, and against itself with the separators
// swapped.
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "grille/decoder.h"

namespace {

InProcessRun Reference(std::string_view data) {
  InProcessRun run{false, "", ""};
  size_t i = 0;
  auto skip = [&] {
    while (i < data.size() && IsSpaceByte(data[i])) ++i;
  };
  for (;;) {
    skip();
    size_t start = i;
    while (i < data.size() && !IsSpaceByte(data[i])) ++i;
    int64_t side;
    if (!ParseInt(data.substr(start, i - start), &side) || side < 0) {
      return run;
    }
    if (side == 0) break;
    // Both grids must be there in full; the fuzzer's inputs are small, so
    // any side whose grids could not fit fails here before any arithmetic
    // can overflow.
    if (side > 4096) return run;
    size_t n = static_cast<size_t>(side);
    std::vector<char> cells;
    while (cells.size() < 2 * n * n) {
      skip();
      if (i == data.size()) return run;
      cells.push_back(data[i++]);
    }
    auto mask = [&](size_t r, size_t c) { return cells[r * n + c] == 'O'; };
    auto text = [&](size_t r, size_t c) { return cells[n * n + r * n + c]; };
    for (int reading = 0; reading < 4; ++reading) {
      for (size_t r = 0; r < n; ++r) {
        for (size_t c = 0; c < n; ++c) {
          size_t mr = reading >= 2 ? n - 1 - r : r;
          size_t mc = reading == 1 || reading == 2 ? n - 1 - c : c;
          if (mask(mr, mc)) run.out += text(r, c);
        }
      }
    }
    run.out += '\n';
  }
  run.ok = true;
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  CheckAgainst(RunGrille, Reference, bytes, size);
  return 0;
}
