#include "grille/grid.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/pack.h"
#include "common/test_support.h"
#include "grille/decoder.h"
namespace {

using namespace std::string_literals;

std::string Cells(const Grid& grid) {
  std::string cells;
  for (size_t r = 0; r < grid.side(); ++r)
    cells.append(grid.row(r), grid.side());
  return cells;
}

// The same two grids written in every way whitespace may separate cells, each
// read through blocks that cut tokens and line ends at every position.
TEST(ReadGrid, SkipsWhitespaceWhereverItStandsAcrossBlocks) {
  const std::string mask = "O.x\0\xff"s + "O.O.Oabcdevwxyz..O..";
  const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  const std::string forms[] = {
      "O.x\0\xff\nO.O.O\nabcde\nvwxyz\n..O..\n"s +
          "ABCDE\nFGHIJ\nKLMNO\nPQRST\nUVWXY\n",
      "  O . x \0 \xff\tO.O.O\r\nab cd e\vvwxyz\f..O.."s +
          " A B C D E F G H I J K L M N O P Q R S T U V W X Y ",
      mask + text,
  };
  for (const std::string& form : forms) {
    for (size_t block : {size_t{1}, size_t{2}, size_t{3}, size_t{7},
                         Reader::kDefaultBlockSize}) {
      SCOPED_TRACE("block " + std::to_string(block));
      InputFile file(form + " tail");
      Reader in(file.fd(), nullptr, block);
      Grid m, t;
      ASSERT_EQ(readGrid(in, 5, &m).status, GridStatus::kFilled);
      ASSERT_EQ(readGrid(in, 5, &t).status, GridStatus::kFilled);
      EXPECT_EQ(m.side(), 5u);
      EXPECT_EQ(Cells(m), mask);
      EXPECT_EQ(Cells(t), text);
      // Nothing past the last cell was consumed.
      std::string rest;
      ASSERT_TRUE(in.AppendWord(&rest));
      EXPECT_EQ(rest, "tail");
    }
  }
}

// Grids larger than the first allocation grow while they are read; every
// cell must land in its place across each doubling.
TEST(ReadGrid, GrowsWithoutLosingCells) {
  for (uint64_t side : {255u, 256u, 257u, 1000u}) {
    SCOPED_TRACE(side);
    std::string cells;
    for (uint64_t i = 0; i < side * side; ++i) {
      cells += static_cast<char>('!' + (i * 7 + i / 91) % 94);
      if (i % side == side - 1) cells += '\n';
    }
    InputFile file(cells);
    Reader in(file.fd(), nullptr, 4093);
    Grid grid;
    GridResult result = readGrid(in, side, &grid);
    ASSERT_EQ(result.status, GridStatus::kFilled);
    EXPECT_EQ(result.cells, side * side);
    ASSERT_EQ(grid.side(), side);
    for (uint64_t r = 0; r < side; ++r) {
      ASSERT_EQ(std::string(grid.row(r), side),
                cells.substr(r * (side + 1), side))
          << "row " << r;
    }
  }
}

TEST(ReadGrid, ReportsWhatStoppedIt) {
  struct Case {
    const char* input;
    uint64_t side;
    GridStatus status;
    uint64_t cells;
  };
  const Case cases[] = {
      {"", 0, GridStatus::kFilled, 0},
      {"O.O", 100000, GridStatus::kCutShort, 3},
      {"O.O", kMaxSide, GridStatus::kCutShort, 3},
      {"O.O", kMaxSide + 1, GridStatus::kTooLarge, 0},
      {"O.O", 5000000000, GridStatus::kTooLarge, 0},
      {"abc\n\n", 2, GridStatus::kCutShort, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.side) + " " + c.input);
    Reader in(c.input);
    Grid grid;
    GridResult result = readGrid(in, c.side, &grid);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.cells, c.cells);
    EXPECT_EQ(grid.side(), 0u);
    EXPECT_EQ(grid.data(), nullptr);
  }
}

// With the address space capped, a grid the input can fill but memory cannot
// hold is an error, not an abort. The cap is set in a child process.
TEST(ReadGrid, OutOfMemoryIsAnError) {
#ifdef TOKENSIFT_SANITIZE
  GTEST_SKIP() << "the sanitizer reserves more address space than the cap";
#endif
#ifdef TOKENSIFT_EMULATED
  GTEST_SKIP() << "the emulator does not pass an address-space cap on";
#endif
  const uint64_t side = 16384;  // 256 MiB of cells.
  const std::string cells(side * side, 'x');
  EXPECT_EXIT(
      {
        CapAddressSpace(64 << 20);
        Reader in(cells);
        Grid grid;
        GridResult result = readGrid(in, side, &grid);
        std::_Exit(result.status == GridStatus::kOutOfMemory &&
                           result.cells > 0 && result.cells < side * side &&
                           grid.data() == nullptr
                       ? 0
                       : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A small puzzle laid out as rows comes from the block in one step, or, in
// any other layout or where the block ends too soon, is left whole for
// readGrid. Either way the grids, the line and the rest of the input are
// those that readGrid gives.
TEST(ReadSmallPuzzle, TakesRowsFromTheBlockOrLeavesThemAlone) {
  struct Case {
    std::string input;  // After the side, a single digit.
    size_t side;
    bool taken;  // From one block holding all of the input.
  };
  const std::string tail = "\n0 and what follows it";
  const Case cases[] = {
      {"\nO.\n..\nPQ\nRS" + tail, 2, true},
      {" O A" + tail, 1, true},
      {"\n\xcf\0O\nO\xff.\n...\nabc\ndef\nghi"s + tail, 3, true},
      {" O. .. PQ RS" + tail, 2, true},
      {" O . . . P Q R S" + tail, 2, false},
      {"\r\nO.\r\n..\r\nPQ\r\nRS" + tail, 2, false},
      {"\nO...\nPQRS" + tail, 2, false},
      {"\nO.\n..\nPQ\nRS\n0", 2, false},
  };
  for (const Case& c : cases) {
    for (size_t block : {size_t{5}, size_t{16}, Reader::kDefaultBlockSize}) {
      SCOPED_TRACE("block " + std::to_string(block) + ", input " + c.input);
      const std::string input = std::to_string(c.side) + c.input;
      InputFile file(input), again(input);
      Reader in(file.fd(), nullptr, block), plain(again.fd(), nullptr, block);
      // The side's token is read first, as the puzzle loop does.
      char first;
      ASSERT_TRUE(in.NextBytes(&first, 1) == 1 &&
                  plain.NextBytes(&first, 1) == 1);
      Grid mask, text, plain_mask, plain_text;
      const std::string_view before = in.Buffered();
      const bool taken = readSmallPuzzle(in, c.side, &mask, &text);
      if (block == Reader::kDefaultBlockSize) {
        EXPECT_EQ(taken, c.taken);
      }
      if (!taken) {
        EXPECT_EQ(in.Buffered(), before);
        EXPECT_EQ(mask.side() + text.side(), 0u);
        ASSERT_EQ(readGrid(in, c.side, &mask).status, GridStatus::kFilled);
        ASSERT_EQ(readGrid(in, c.side, &text).status, GridStatus::kFilled);
      }
      ASSERT_EQ(readGrid(plain, c.side, &plain_mask).status,
                GridStatus::kFilled);
      ASSERT_EQ(readGrid(plain, c.side, &plain_text).status,
                GridStatus::kFilled);
      EXPECT_EQ(mask.side(), c.side);
      EXPECT_EQ(Cells(mask), Cells(plain_mask));
      EXPECT_EQ(Cells(text), Cells(plain_text));
      EXPECT_EQ(in.line(), plain.line());
      std::string rest, plain_rest;
      ASSERT_TRUE(in.AppendWord(&rest) && plain.AppendWord(&plain_rest));
      EXPECT_EQ(rest, plain_rest);
    }
  }
}

// An independent reading of the card: each of the four positions pairs text
// cell (r, c) with a mask cell, and shows the text byte under a hole.
std::string Reference(const std::string& mask, const std::string& text,
                      size_t n) {
  std::string out;
  for (int position = 0; position < 4; ++position) {
    bool flip_rows = position >= 2;
    bool flip_columns = position == 1 || position == 2;
    for (size_t r = 0; r < n; ++r) {
      for (size_t c = 0; c < n; ++c) {
        size_t mr = flip_rows ? n - 1 - r : r;
        size_t mc = flip_columns ? n - 1 - c : c;
        if (mask[mr * n + mc] == 'O') out += text[r * n + c];
      }
    }
  }
  return out + "\n";
}

std::string Decode(DecodeFn decode, const std::string& mask,
                   const std::string& text, size_t n, size_t writer_capacity) {
  const std::string input = mask + text;
  Reader in(input);
  Grid m, t;
  EXPECT_EQ(readGrid(in, n, &m).status, GridStatus::kFilled);
  EXPECT_EQ(readGrid(in, n, &t).status, GridStatus::kFilled);
  std::string sink;
  Writer out(&sink, writer_capacity);
  decode(m, t, out);
  EXPECT_TRUE(out.Flush());
  return sink;
}

// Random cards through writers small enough that rows straddle flushes. The
// sides cover grids of one block and rows shorter than, equal to and longer
// than a block; the densities run from no hole to all holes; the mask draws
// from bytes close to a hole ('o', '0', 'O' | 0x80) so only the exact byte
// may count.
TEST(WriteDecoded, MatchesAnIndependentReading) {
  std::mt19937 random(7);
  const char kOpaque[] = {'o', '0', '.', '\xcf', '\0'};
  for (const auto& [name, isa, decode] : Runnable(kDecodeVersions)) {
    SCOPED_TRACE(name);
    for (size_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 63, 64, 65, 130}) {
      for (int trial = 0; trial < (n < 10 ? 40 : 8); ++trial) {
        const unsigned holes = trial % 8 == 7 ? 100 : trial % 8 * 14;
        std::string mask, text;
        for (size_t i = 0; i < n * n; ++i) {
          mask += random() % 100 < holes ? 'O' : kOpaque[random() % 5];
          char t = static_cast<char>(random() % 256);
          text += (t == ' ' || (t >= '\t' && t <= '\r')) ? '#' : t;
        }
        SCOPED_TRACE("side " + std::to_string(n) + ", trial " +
                     std::to_string(trial));
        EXPECT_TRUE(Decode(decode, mask, text, n, 1 + trial % 16) ==
                    Reference(mask, text, n));
      }
    }
  }
}

// Rows wider than a piece of output are written in several pieces.
TEST(WriteDecoded, RowsWiderThanThePieceAreWhole) {
  const size_t n = 4100;
  std::string mask(n * n, '.'), text(n * n, 'a');
  for (size_t i = 0; i < n * n; i += 3) mask[i] = 'O';
  for (size_t i = 0; i < n * n; i += 5) {
    text[i] = static_cast<char>('b' + i % 7);
  }
  const std::string expected = Reference(mask, text, n);
  for (const auto& [name, isa, decode] : Runnable(kDecodeVersions)) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Decode(decode, mask, text, n, 1 << 10) == expected);
  }
}

// Small puzzles decoded straight from the input: where they lie in the
// usual layout, one after another, the run takes them all and stops at the
// first that does not; the rest of the loop then goes on one puzzle at a
// time, so output and messages are those of the plain loop, numbers of
// puzzles and lines included.
TEST(TakeSmallPuzzles, TakesWhatThePlainLoopWouldAndNoMore) {
  std::mt19937 random(11);
  auto puzzle = [&random](size_t n, const char* separator) {
    std::string rows = std::to_string(n);
    for (size_t r = 0; r < 2 * n; ++r) {
      rows += separator;
      for (size_t c = 0; c < n; ++c) {
        rows += r < n ? (random() % 3 == 0 ? 'O' : '.')
                      : static_cast<char>('A' + random() % 26);
      }
    }
    return rows;
  };
  std::string usual;
  for (size_t n = 1; n <= 8; ++n) usual += puzzle(n, "\n") + "\n";
  struct Case {
    std::string input;
    size_t taken;  // By one call of the run after the first puzzle's side.
  };
  // Nothing after the end marker is read, and the run wants 16 bytes after
  // a puzzle's rows.
  const std::string end = "\n0\n and what follows it";
  const Case cases[] = {
      {usual + puzzle(3, " ") + end, 8},
      // Layouts the run leaves: a side of two digits, a side of 9, rows
      // ended by CRLF, two separators, and the end marker.
      {usual + "0" + puzzle(2, "\n") + "\n" + puzzle(1, "\n") + end, 7},
      {usual + puzzle(9, "\n") + "\n" + puzzle(2, "\n") + end, 7},
      {usual + puzzle(2, "\r\n") + "\n" + puzzle(2, "\n") + end, 7},
      {usual + "\n" + puzzle(2, "\n") + end, 7},
      {puzzle(1, "\n") + end + puzzle(1, "\n") + end, 0},
      // Errors after puzzles the run took, and a puzzle cut short.
      {usual + "-3 and what follows it", 7},
      {usual + puzzle(2, "\n") + "\nx and what follows it", 8},
      {usual + puzzle(4, "\n").substr(0, 12), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // One call of the run, after the first side is read as the loop reads
    // it: every puzzle taken is whole and in the usual layout.
    {
      Reader in(c.input);
      int64_t side;
      ASSERT_TRUE(in.NextInt(&side));
      Grid mask, text;
      ASSERT_TRUE(readSmallPuzzle(in, static_cast<size_t>(side), &mask, &text));
      for (const auto& [name, isa, run] : Runnable(kTakeSmallPuzzlesVersions)) {
        SCOPED_TRACE(name);
        std::string sink;
        Writer out(&sink);
        int64_t taken = -1;
        run(in.Buffered(), out, &taken);
        EXPECT_EQ(taken, static_cast<int64_t>(c.taken));
      }
    }
    for (size_t block : {size_t{7}, size_t{64}, Reader::kDefaultBlockSize}) {
      SCOPED_TRACE(block);
      InputFile file(c.input), again(c.input);
      std::string fast_out, plain_out, fast_err, plain_err;
      Writer fast_writer(&fast_out), plain_writer(&plain_out);
      Reader fast(file.fd(), &fast_writer, block);
      Reader plain(again.fd(), &plain_writer, block);
      const bool fast_ok = RunGrille(fast, fast_writer, &fast_err);
      const bool plain_ok =
          ReadPuzzles(plain, plain_writer, &plain_err, WriteDecoded);
      fast_writer.Flush();
      plain_writer.Flush();
      EXPECT_EQ(fast_ok, plain_ok);
      EXPECT_EQ(fast_out, plain_out);
      EXPECT_EQ(fast_err, plain_err);
    }
  }
}

}  // namespace
