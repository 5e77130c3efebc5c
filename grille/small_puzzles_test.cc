#include "grille/small_puzzles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/reader.h"
#include "common/simd.h"
#include "common/test_support.h"
#include "common/writer.h"
#include "grille/decoder.h"
#include "grille/grid.h"
#include "grille/puzzles.h"

namespace {

using namespace std::string_literals;

// A random byte of any kind but whitespace.
unsigned char Cell(std::mt19937& random) {
  for (;;) {
    const auto b = static_cast<unsigned char>(random());
    if (!IsWhitespaceByte(b)) return b;
  }
}

// Two grids of side n written as rows, each after one separator, then
// `tail` more bytes of any kind; `fault` spoils the layout at one byte, or at
// none when it is past the rows.
std::vector<unsigned char> Rows(std::mt19937& random, size_t n, size_t fault,
                                size_t tail) {
  const char* const kSpace = kWhitespaceBytes;
  auto cell = [&random] { return Cell(random); };
  std::vector<unsigned char> bytes;
  for (size_t r = 0; r < 2 * n; ++r) {
    bytes.push_back(kSpace[random() % 6]);
    for (size_t c = 0; c < n; ++c) bytes.push_back(cell());
  }
  if (fault < bytes.size()) {
    bytes[fault] =
        IsWhitespaceByte(bytes[fault]) ? cell() : kSpace[random() % 6];
  }
  for (size_t i = 0; i < tail; ++i) {
    bytes.push_back(random() % 2 ? kSpace[random() % 6] : cell());
  }
  return bytes;
}

// Every version of the row check against a plain reading of the layout:
// the rows taken when every row is one whitespace byte and n cells and
// kAfterRows bytes follow, else nothing taken. The input has its exact size,
// so a sanitizer build catches any load outside it.
TEST(CheckRows, EveryVersionTakesExactlyTheRowsLaidOut) {
  std::mt19937 random(5);
  for (size_t n = 1; n <= kMaxRunSide; ++n) {
    const size_t span = 2 * n * (n + 1);
    for (int trial = 0; trial < 300; ++trial) {
      // A third of the inputs are whole, a third spoilt at one byte, and a
      // third end short of kAfterRows bytes past the rows.
      const size_t fault = trial % 3 == 1 ? random() % span : span;
      const size_t tail =
          trial % 3 == 2 ? random() % kAfterRows : kAfterRows + random() % 4;
      const std::vector<unsigned char> input = Rows(random, n, fault, tail);

      bool laid_out = tail >= kAfterRows;
      for (size_t i = 0; i < span; ++i) {
        const bool leads_row = i % (n + 1) == 0;
        if (IsWhitespaceByte(input[i]) != leads_row) laid_out = false;
      }
      for (const auto& [name, isa, check] : Runnable(kCheckRowsVersions)) {
        SCOPED_TRACE(std::string(name) + ", side " + std::to_string(n) +
                     ", trial " + std::to_string(trial));
        const size_t used = check(input.data(), input.size(), n);
        EXPECT_EQ(used, laid_out ? span : 0);
      }
    }
  }
}

// A test's Action: what the run shows of a puzzle, its holes as 'O' and
// every other mask cell as '.', then its text cells and a line feed; and the
// same for a puzzle read into a Card and a Grid.
struct WriteCells {
  static constexpr size_t MostBytes(size_t n) { return 2 * n * n + 1; }

  template <size_t n, Isa isa>
  static char* Write(const char* mask, const char* text, char* dst) {
    return WriteRows<isa>(n, mask, text, dst);
  }

  template <Isa isa>
  static char* WriteRows(size_t n, const char* mask, const char* text,
                         char* dst) {
    for (size_t r = 0; r < n; ++r) {
      for (size_t c = 0; c < n; ++c) {
        *dst++ = mask[r * (n + 1) + c] == 'O' ? 'O' : '.';
      }
    }
    for (size_t r = 0; r < n; ++r) {
      for (size_t c = 0; c < n; ++c) *dst++ = text[r * (n + 1) + c];
    }
    *dst++ = '\n';
    return dst;
  }
};

void WriteGridCells(const Card& card, const Grid& text, Writer& out) {
  const size_t n = text.side();
  for (size_t r = 0; r < n; ++r) {
    for (size_t c = 0; c < n; ++c) {
      out.Put((card.holes(r)[c / 64] >> c % 64) & 1 ? 'O' : '.');
    }
  }
  out.Write(text.data(), n * n);
  out.Put('\n');
}

// What WriteCells shows of the `cells` of a puzzle of side n.
std::string Shown(std::string_view cells, size_t n) {
  std::string shown;
  for (char c : cells) {
    if (IsWhitespaceByte(c)) continue;
    shown += shown.size() < n * n && c != 'O' ? '.' : c;
  }
  return shown;
}

// The layouts most small puzzles have, and near misses of them. Every
// version of the row check takes the rows of those laid out and nothing of
// the others, and every version of the run takes such a puzzle whole, after
// its separator and side, showing its cells where they lie.
TEST(SmallPuzzles, TakeRowsAfterOneSeparatorEachAndNothingElse) {
  struct Case {
    std::string rows;  // After the side.
    size_t side;
    bool taken;
  };
  std::vector<Case> cases = {
      {"\nO.\n..\nPQ\nRS", 2, true},
      {" OO OO PQ RS", 2, true},
      {"\tO.\f..\vPQ\rRS", 2, true},
      {" O A", 1, true},
      {"\n\xcf\0O\nO\xff.\n...\nabc\ndef\nghi"s, 3, true},
      // Two separators, none, cells apart, a grid on one line, a row too
      // long, and a first row without its separator.
      {"\r\nO.\r\n..\r\nPQ\r\nRS", 2, false},
      {"  O. .. PQ RS", 2, false},
      {" O . . . P Q R S", 2, false},
      {"\nO...\nPQRS", 2, false},
      {"\nO.\n..\nPQRS", 2, false},
      {"\nO.\n..\nPQ\nR S", 2, false},
      {"O.\n..\nPQ\nRS\n", 2, false},
  };
  // Sides of two digits, as rows, with a cell out of place in the last row,
  // and a row that ends a byte early.
  for (size_t n : {size_t{10}, size_t{17}, kMaxRunSide}) {
    std::string rows;
    for (size_t r = 0; r < 2 * n; ++r) {
      rows += " \n"[r % 2];
      for (size_t c = 0; c < n; ++c) rows += "O.xO"[(r + c) % 4];
    }
    std::string apart = rows;
    apart[apart.size() - 2] = ' ';
    std::string early = rows;
    early.insert(early.size() - n - 1, "\n");
    early.pop_back();
    cases.push_back({rows, n, true});
    cases.push_back({apart, n, false});
    cases.push_back({early, n, false});
  }
  const std::string tail(kAfterRows, '.');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    const size_t span = 2 * c.side * (c.side + 1);
    const std::string rows = c.rows + tail;
    for (const auto& [name, isa, check] : Runnable(kCheckRowsVersions)) {
      SCOPED_TRACE(name);
      EXPECT_EQ(check(reinterpret_cast<const unsigned char*>(rows.data()),
                      rows.size(), c.side),
                c.taken ? span : 0);
    }
    const std::string block = "\n" + std::to_string(c.side) + rows;
    for (const auto& [name, isa, run] :
         Runnable(kSmallPuzzleRunVersions<WriteCells>)) {
      SCOPED_TRACE(name);
      std::string shown;
      Writer out(&shown);
      int64_t puzzles = -1;
      const size_t used = run(block, out, &puzzles);
      ASSERT_TRUE(out.Flush());
      EXPECT_EQ(puzzles, c.taken ? 1 : 0);
      EXPECT_EQ(used, c.taken ? block.size() - tail.size() : 0);
      EXPECT_EQ(shown,
                c.taken ? Shown(c.rows.substr(0, span), c.side) + "\n" : "");
    }
  }
}

// A run of small puzzles takes every puzzle laid out as rows, one after
// another, and stops before the first that is not: a side of more than two
// digits, past kMaxRunSide or with a leading zero, a layout the rows do not
// have, the end marker, or too few bytes after the rows. The loop then reads
// the rest one puzzle at a time, so with every version of the run, the
// program's action or one that shows the cells, output and messages are those
// of the plain loop, numbers of puzzles and lines included, and so is the input
// left after the end marker.
TEST(SmallPuzzleRun, EveryVersionReadsAsThePlainLoop) {
  std::mt19937 random(11);
  auto puzzle = [&random](size_t n, const char* separator) {
    std::string rows = "\n" + std::to_string(n);
    for (size_t r = 0; r < 2 * n; ++r) {
      rows += separator;
      for (size_t c = 0; c < n; ++c) {
        rows +=
            r < n ? "O.o\xcf"[random() % 4] : static_cast<char>(Cell(random));
      }
    }
    return rows;
  };
  std::string usual;
  for (size_t n = 1; n <= kMaxRunSide; ++n) usual += puzzle(n, "\n");
  constexpr int64_t kUsual = kMaxRunSide;
  // Puzzles of side 1 in a row, with separators of every kind, which some
  // versions take kOnes at a time.
  auto ones = [&random](size_t count) {
    std::string rows;
    for (size_t i = 0; i < count; ++i) {
      for (char cell :
           {'1', "O.o\xcf"[random() % 4], static_cast<char>(Cell(random))}) {
        rows += kWhitespaceBytes[random() % 6];
        rows += cell;
      }
    }
    return rows;
  };
  struct Case {
    std::string input;
    int64_t taken;  // By one call of the run from the start of the input.
  };
  // Nothing after the end marker is read.
  const std::string end = "\n0\n" + std::string(kAfterRows, '.');
  const Case cases[] = {
      {usual + puzzle(3, " ") + end, kUsual + 1},
      // A side with a leading zero, sides past the run's, rows ended by
      // CRLF, two separators, and the end marker.
      {usual + "\n0" + puzzle(2, "\n").substr(1) + puzzle(1, "\n") + end,
       kUsual},
      {usual + "\n0" + puzzle(12, "\n").substr(1) + puzzle(1, "\n") + end,
       kUsual},
      {usual + puzzle(kMaxRunSide + 1, "\n") + puzzle(2, "\n") + end, kUsual},
      {usual + puzzle(100, "\n") + puzzle(2, "\n") + end, kUsual},
      {usual + puzzle(2, "\r\n") + puzzle(2, "\n") + end, kUsual},
      {usual + "\n" + puzzle(2, "\n") + end, kUsual},
      {puzzle(1, "\n") + end + puzzle(1, "\n") + end, 1},
      // Errors after puzzles the run took, and a puzzle cut short so soon
      // that the one before it lacks the bytes the run wants after it.
      {usual + "\n-3 and what follows it", kUsual},
      {usual + puzzle(2, "\n") + "\nx and what follows it", kUsual + 1},
      {usual + puzzle(4, "\n").substr(0, kAfterRows - 4), kUsual - 1},
      {usual + puzzle(12, "\n").substr(0, 300), kUsual},
      // Runs of side 1 as long as several of the steps that take kOnes,
      // ended by the end marker, by two separators, by a cell glued to the
      // next, or by the end of the block.
      {ones(4 * kOnes + 3) + end, 4 * kOnes + 3},
      {ones(kOnes + 5) + "\n1  O A" + ones(2 * kOnes) + end, kOnes + 5},
      {ones(kOnes - 1) + "\n1 OA\nB" + ones(kOnes) + end, kOnes - 1},
      {ones(3 * kOnes + 2), 3 * kOnes - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    for (const auto& [name, isa, run] :
         Runnable(kSmallPuzzleRunVersions<DecodeShown>)) {
      SCOPED_TRACE(name);
      std::string sink;
      Writer out(&sink);
      int64_t taken = -1;
      run(c.input, out, &taken);
      EXPECT_EQ(taken, c.taken);
    }
    const std::pair<PuzzleAction, std::vector<Version<PuzzleRun>>> programs[] =
        {{WriteDecoded, Runnable(kSmallPuzzleRunVersions<DecodeShown>)},
         {WriteGridCells, Runnable(kSmallPuzzleRunVersions<WriteCells>)}};
    for (const auto& [action, runs] : programs) {
      for (const auto& [name, isa, run] : runs) {
        for (size_t block :
             {size_t{7}, size_t{64}, Reader::kDefaultBlockSize}) {
          SCOPED_TRACE(std::string(name) + ", block " + std::to_string(block));
          InputFile file(c.input), again(c.input);
          std::string out, plain_out, err, plain_err, rest, plain_rest;
          Writer writer(&out), plain_writer(&plain_out);
          Reader in(file.fd(), &writer, block);
          Reader plain(again.fd(), &plain_writer, block);
          const bool ok = ReadPuzzles(in, writer, &err, action, run);
          const bool plain_ok =
              ReadPuzzles(plain, plain_writer, &plain_err, action);
          ASSERT_TRUE(writer.Flush() && plain_writer.Flush());
          EXPECT_EQ(ok, plain_ok);
          EXPECT_EQ(out, plain_out);
          EXPECT_EQ(err, plain_err);
          if (ok) {
            ASSERT_TRUE(in.AppendWord(&rest) && plain.AppendWord(&plain_rest));
            EXPECT_EQ(rest, plain_rest);
          }
        }
      }
    }
  }
}

}  // namespace
