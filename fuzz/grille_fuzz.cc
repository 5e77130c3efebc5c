// A whole run of grille on arbitrary bytes, checked against a plain reading
// of the same format that takes one cell at a time and looks up each card
// position's pairing cell by cell, against itself with the separators
// swapped, and against itself read through a pipe in small blocks, where
// small puzzles fall to the cell-by-cell reading wherever a block ends. Every
// version of each fast path is also checked against the scalar one: the
// decoding on every puzzle of the input, whole and a row at a time, the
// small-puzzle run on every run of puzzles it takes, the row check at every
// separator near the start, and the hole taking and the mirroring of rows
// on the input's bytes. grille-trace must read the same puzzles and stop
// with the same message.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/reader.h"
#include "common/simd.h"
#include "common/test_support.h"
#include "common/writer.h"
#include "fuzz/fuzz.h"
#include "grille/card.h"
#include "grille/decoder.h"
#include "grille/grid.h"
#include "grille/grille.h"
#include "grille/grille_trace.h"
#include "grille/marker.h"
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

// The puzzle loop over `data` with the given action, run and way of
// decoding a row at a time.
InProcessRun RunLoop(std::string_view data, PuzzleAction action, PuzzleRun run,
                     RowsAction* rows = nullptr) {
  InProcessRun result;
  Writer out(&result.out);
  Reader in(data, &out);
  result.ok = ReadPuzzles(in, out, &result.err, action, run, rows);
  Check(out.Flush(), "a write to memory failed");
  return result;
}

bool Same(const InProcessRun& a, const InProcessRun& b) {
  return a.ok == b.ok && a.out == b.out && a.err == b.err;
}

// Each version of the decoding through the plain loop, and each version of
// the small-puzzle run, against the scalar ones, which must give what the
// program gives.
void CheckDecodings(std::string_view data, const InProcessRun& run) {
  const auto decodings = Runnable(kDecodeVersions);
  const auto runs = Runnable(kSmallPuzzleRunVersions<DecodeShown>);
  const DecodeFn scalar_decoding = decodings.back().fn;
  const InProcessRun scalar = RunLoop(data, scalar_decoding, runs.back().fn);
  Check(Same(scalar, run), "the scalar versions differ from the program");
  for (const auto& version : decodings) {
    Check(Same(RunLoop(data, version.fn, nullptr), scalar),
          "a version of the decoding differs from the scalar one");
  }
  for (const auto& version : runs) {
    Check(Same(RunLoop(data, scalar_decoding, version.fn), scalar),
          "a version of the small-puzzle run differs from the scalar one");
  }
  // Every puzzle that can be is decoded a row at a time.
  for (const auto& version : Runnable(kGatherRowVersions)) {
    DecodeRows rows(1, version.fn);
    Check(Same(RunLoop(data, scalar_decoding, nullptr, &rows), scalar),
          "a version of the row gather differs from the scalar decoding");
  }
}

// The hole taking in every version, from each of the first bytes, for a
// few counts of cells and sides of card, against the scalar one: the same
// bits, cells and bytes taken. One side is the length of the first line, so
// that a grid written a row to a line is taken as such.
void CheckHoleTaking(std::string_view data) {
  const auto* s = reinterpret_cast<const unsigned char*>(data.data());
  const auto versions = Runnable(kTakeHolesVersions);
  const size_t line = data.find('\n');
  const size_t line_side = line == 0 || line == data.npos ? 2 : line;
  for (size_t i = 0; i < data.size() && i < 16; ++i) {
    for (size_t side : {size_t{1}, size_t{7}, size_t{65}, line_side}) {
      const size_t wanted = (data.size() - i) * (i % 3) / 2 + i;
      const size_t per_row = (side + 63) / 64;
      const size_t words = (wanted / side + 2) * per_row;
      std::vector<uint64_t> scalar_words(words, 0);
      HoleRows scalar_rows{scalar_words.data(), side, per_row, 0, i % side};
      size_t scalar_used = 0;
      const size_t scalar = versions.back().fn(s + i, data.size() - i, wanted,
                                               &scalar_rows, &scalar_used);
      for (const auto& version : versions) {
        std::vector<uint64_t> bits(words, 0);
        HoleRows rows{bits.data(), side, per_row, 0, i % side};
        size_t used = 0;
        Check(version.fn(s + i, data.size() - i, wanted, &rows, &used) ==
                      scalar &&
                  used == scalar_used && bits == scalar_words &&
                  rows.holes == scalar_rows.holes,
              "the versions of the hole taking disagree");
      }
    }
  }
}

// The mirroring of the input's bytes read as rows of bits, for every side
// that they hold a row of, in as many rows as they hold, in every version
// against the scalar one.
void CheckMirroring(std::string_view data) {
  const size_t size = (data.size() + 7) / 8;
  std::vector<uint64_t> words(size + 1, 0);
  std::memcpy(words.data(), data.data(), data.size());
  const auto versions = Runnable(kMirrorRowsVersions);
  for (size_t n = 1; n <= 64 * size; n += 1 + n / 16) {
    const size_t per_row = (n + 63) / 64;
    const size_t count = size / per_row;
    std::vector<uint64_t> rows(words.begin(),
                               words.begin() + count * per_row + 1);
    if (n % 64 != 0) {
      for (size_t r = 0; r < count; ++r) {
        rows[r * per_row + per_row - 1] &= (uint64_t{1} << n % 64) - 1;
      }
    }
    std::vector<uint64_t> scalar(count * per_row);
    versions.back().fn(rows.data(), n, per_row, count, scalar.data());
    for (const auto& version : versions) {
      std::vector<uint64_t> mirrored(count * per_row);
      version.fn(rows.data(), n, per_row, count, mirrored.data());
      Check(mirrored == scalar, "the versions of the mirroring disagree");
    }
  }
}

// The row check in every version this processor has, from each separator
// among the first bytes, for every small side and the sides next to them:
// the same verdict as the scalar one.
void CheckRowChecks(std::string_view data) {
  const auto* s = reinterpret_cast<const unsigned char*>(data.data());
  const auto versions = Runnable(kCheckRowsVersions);
  for (size_t i = 0; i < data.size() && i < 64; ++i) {
    if (!IsWhitespaceByte(data[i])) continue;
    for (size_t n = 0; n <= kMaxSmallSide + 1; ++n) {
      const size_t scalar = versions.back().fn(s + i, data.size() - i, n);
      for (const auto& version : versions) {
        Check(version.fn(s + i, data.size() - i, n) == scalar,
              "the row checks disagree on a layout");
      }
    }
  }
}

// grille-trace writes one marker line where grille writes a line, and stops
// where grille stops, with the same message.
void CheckTrace(std::string_view data, const InProcessRun& run) {
  const InProcessRun trace = RunInProcess(RunGrilleTrace, data);
  size_t lines = 0;
  for (char c : run.out) lines += c == '\n';
  Check(trace.ok == run.ok && trace.err == run.err &&
            trace.out == Repeat(kMarkerLine, lines),
        "grille-trace reads the puzzles otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  // Every input is also read through a pipe, in blocks that cut small
  // puzzles at every place.
  const InProcessRun run = CheckAgainst(RunGrille, Reference, data,
                                        size == 0 ? 1 : 1 + bytes[0] % 61);
  CheckDecodings(data, run);
  CheckRowChecks(data);
  CheckHoleTaking(data);
  CheckMirroring(data);
  CheckTrace(data, run);
  return 0;
}
