// A whole run of grille on arbitrary bytes, checked against a plain reading
// of the same format that takes one cell at a time and looks up each card
// position's pairing cell by cell, against itself with the separators
// swapped, and against itself read through a pipe in small blocks, where
// small puzzles fall to the cell-by-cell reading wherever a block ends. Each
// fast path is also checked against its portable twin: the decoding on every
// puzzle of the input, the row check at every separator near its start.

#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "grille/decoder.h"
#include "grille/grille.h"
#include "grille/puzzles.h"
#include "grille/small_puzzles.h"

namespace {

InProcessRun Reference(std::string_view data) {
  InProcessRun run{false, "", ""};
  size_t i = 0;
  auto skip = [&] {
    while (i < data.size() && IsWhitespaceByte(data[i])) ++i;
  };
  for (;;) {
    skip();
    size_t start = i;
    while (i < data.size() && !IsWhitespaceByte(data[i])) ++i;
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

bool RunGrillePortable(Reader& in, Writer& out, std::string* err) {
  return ReadPuzzles(in, out, err, decoder_internal::DecodeScalar);
}

// The row check in every version this processor has, from each separator
// among the first bytes, for every side: the same verdict as the scalar one.
void CheckRowChecks(std::string_view data) {
  const auto* s = reinterpret_cast<const unsigned char*>(data.data());
  const auto versions = Runnable(kCheckRowsVersions);
  for (size_t i = 0; i < data.size() && i < 64; ++i) {
    if (!IsWhitespaceByte(data[i])) continue;
    for (size_t n = 1; n <= 8; ++n) {
      const size_t scalar = versions.back().fn(s + i, data.size() - i, n);
      for (const auto& version : versions) {
        Check(version.fn(s + i, data.size() - i, n) == scalar,
              "the row checks disagree on a layout");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  // Every input is also read through a pipe, in blocks that cut small
  // puzzles at every place.
  const InProcessRun run = CheckAgainst(RunGrille, Reference, data,
                                        size == 0 ? 1 : 1 + bytes[0] % 61);
  const InProcessRun portable = RunInProcess(RunGrillePortable, data);
  Check(portable.ok == run.ok && portable.out == run.out &&
            portable.err == run.err,
        "the portable decoding differs");
  CheckRowChecks(data);
  return 0;
}
