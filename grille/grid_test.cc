#include "grille/grid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/reader.h"
#include "common/test_support.h"
#include "grille/card.h"

namespace {

using namespace std::string_literals;

std::string Cells(const Grid& grid) {
  return std::string(grid.data(), grid.side() * grid.side());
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

// One Grid read with grids larger and smaller than the one before, which
// reuse its storage: each holds its own cells and zero padding after them.
TEST(ReadGrid, EachGridHoldsItsCellsOverTheOneBefore) {
  const uint64_t sides[] = {300, 100, 400, 9, 8, 256};
  std::string input;
  std::vector<std::string> grids;
  for (uint64_t side : sides) {
    std::string cells;
    for (uint64_t i = 0; i < side * side; ++i) {
      cells += static_cast<char>('!' + (i * 13 + side) % 94);
    }
    grids.push_back(cells);
    input += cells + "\n";
  }
  InputFile file(input);
  Reader in(file.fd(), nullptr, 4093);
  Grid grid;
  for (size_t g = 0; g < grids.size(); ++g) {
    SCOPED_TRACE(sides[g]);
    ASSERT_EQ(readGrid(in, sides[g], &grid).status, GridStatus::kFilled);
    EXPECT_EQ(Cells(grid), grids[g]);
    EXPECT_EQ(std::string(grid.data() + grids[g].size(), kGridPadding),
              std::string(kGridPadding, '\0'));
  }
}

// ReadCard reads the mask as readGrid reads a grid, and reports the same.
TEST(ReadGrid, ReportsWhatStoppedItAsReadCardDoes) {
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
    Reader in(c.input), card_in(c.input);
    Grid grid;
    Card card;
    const GridResult result = readGrid(in, c.side, &grid);
    const GridResult card_result = ReadCard(card_in, c.side, &card);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.cells, c.cells);
    EXPECT_EQ(card_result.status, c.status);
    EXPECT_EQ(card_result.cells, c.cells);
    EXPECT_EQ(grid.side(), 0u);
    EXPECT_EQ(grid.data(), nullptr);
    EXPECT_EQ(card.side(), 0u);
  }
}

// With the address space capped, a grid the input can fill but memory cannot
// hold is an error, not an abort. The cap is set in a child process.
TEST(ReadGrid, OutOfMemoryIsAnError) {
  SKIP_WITHOUT_ADDRESS_CAP();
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

}  // namespace
