#include "grille/card.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/reader.h"
#include "common/simd.h"
#include "common/test_support.h"

namespace {

// The bit of column c of a row of words.
bool Bit(const uint64_t* row, size_t c) { return (row[c / 64] >> c % 64) & 1; }

// Takes `wanted` cells of `input` into rows of `side` from column `column`
// on, in every version, against a reading a byte at a time: the same bits
// in the same rows and columns, nothing consumed past the last wanted cell,
// and no load outside the input, which has its exact size so that a
// sanitizer build catches one.
void ExpectEveryVersionTakesTheBytes(const std::vector<unsigned char>& input,
                                     size_t side, size_t column,
                                     size_t wanted) {
  const size_t size = input.size();
  const size_t per_row = (side + 63) / 64;
  std::vector<bool> expected;
  size_t expected_used = 0;
  for (; expected_used < size && expected.size() < wanted; ++expected_used) {
    if (!IsWhitespaceByte(input[expected_used])) {
      expected.push_back(input[expected_used] == 'O');
    }
  }
  const size_t rows_needed = (column + wanted) / side + 2;
  for (const auto& [name, isa, take] : Runnable(kTakeHolesVersions)) {
    SCOPED_TRACE(std::string(name) + ", side " + std::to_string(side) +
                 ", column " + std::to_string(column) + ", wanted " +
                 std::to_string(wanted));
    std::vector<uint64_t> words(rows_needed * per_row, 0);
    HoleRows rows{words.data(), side, per_row, 0, column};
    size_t used = 0;
    const size_t taken = take(input.data(), size, wanted, &rows, &used);
    ASSERT_EQ(taken, expected.size());
    EXPECT_EQ(used, expected_used);
    EXPECT_EQ(rows.row * side + rows.column, column + taken);
    EXPECT_EQ(rows.holes, static_cast<size_t>(std::count(
                              expected.begin(), expected.end(), true)));
    for (size_t i = 0; i < rows_needed * side; ++i) {
      const bool set = Bit(words.data() + i / side * per_row, i % side);
      const bool hole =
          i >= column && i < column + taken && expected[i - column];
      ASSERT_EQ(set, hole) << "cell " << i;
    }
  }
}

// Bytes of every kind, with whitespace anywhere, from anywhere in a row.
TEST(TakeHoles, EveryVersionTakesTheBitsAByteAtATimeWould) {
  std::mt19937 random(3);
  for (int trial = 0; trial < 300; ++trial) {
    const size_t size = random() % 300;
    const unsigned spaces = trial % 5 * 25;  // Percent, 0 to 100.
    std::vector<unsigned char> input(size);
    for (unsigned char& b : input) {
      b = random() % 100 < spaces ? kWhitespaceBytes[random() % 6]
          : random() % 3 == 0     ? 'O'
                                  : static_cast<unsigned char>(random());
    }
    const size_t side = std::vector<size_t>{1, 3, 63, 64, 65, 130}[trial % 6];
    const size_t column = random() % side;
    for (size_t wanted : {0, 1, 63, 64, 65, 129, 300}) {
      ExpectEveryVersionTakesTheBytes(input, side, column, wanted);
    }
  }
}

// Grids written a row to a line, as nearly every input is, which a version
// may take a row at a time: lines apart by one whitespace byte, by two, or
// by none, a row that holds a blank, and inputs that end anywhere in a row.
TEST(TakeHoles, EveryVersionTakesGridsWrittenARowToALine) {
  std::mt19937 random(8);
  for (size_t side : {1, 2, 63, 64, 65, 130, 600}) {
    for (const char* apart : {"\n", " ", "\r\n", ""}) {
      for (bool blank_inside : {false, true}) {
        std::vector<unsigned char> input;
        const size_t lines = 5;
        for (size_t r = 0; r < lines; ++r) {
          for (size_t c = 0; c < side; ++c) {
            input.push_back(random() % 4 == 0 ? 'O' : '.');
          }
          if (blank_inside && r == 2) input.insert(input.end() - side / 2, ' ');
          input.insert(input.end(), apart, apart + std::strlen(apart));
        }
        for (size_t cut : {input.size(), input.size() - 1, input.size() / 2}) {
          const std::vector<unsigned char> part(input.begin(),
                                                input.begin() + cut);
          for (size_t column : {size_t{0}, side / 2}) {
            for (size_t wanted :
                 {side, 2 * side - column, lines * side, 4 * side + 1}) {
              ExpectEveryVersionTakesTheBytes(part, side, column % side,
                                              wanted);
            }
          }
        }
      }
    }
  }
}

// Every version of the mirroring against a bit by bit reading, on cards of
// every side up to a few blocks of eight words, and of rows in numbers on
// both sides of eight, with the word after the last row set, which no bit of
// the result may show.
TEST(MirrorRows, EveryVersionTurnsEveryBitAround) {
  std::mt19937_64 random(9);
  for (size_t n = 1; n <= 1100; n += n < 130 ? 1 : 37) {
    const size_t per_row = (n + 63) / 64;
    for (size_t count : {1, 8, 11}) {
      std::vector<uint64_t> rows(count * per_row + 1, ~uint64_t{0});
      for (size_t r = 0; r < count; ++r) {
        uint64_t* const row = rows.data() + r * per_row;
        for (size_t w = 0; w < per_row; ++w) row[w] = random();
        if (n % 64 != 0) row[per_row - 1] &= (uint64_t{1} << n % 64) - 1;
      }
      for (const auto& [name, isa, mirror] : Runnable(kMirrorRowsVersions)) {
        SCOPED_TRACE(std::string(name) + ", side " + std::to_string(n) +
                     ", rows " + std::to_string(count));
        std::vector<uint64_t> out(count * per_row, 0x5555555555555555);
        mirror(rows.data(), n, per_row, count, out.data());
        for (size_t r = 0; r < count; ++r) {
          const uint64_t* const row = rows.data() + r * per_row;
          for (size_t c = 0; c < 64 * per_row; ++c) {
            ASSERT_EQ(Bit(out.data() + r * per_row, c),
                      c < n && Bit(row, n - 1 - c))
                << "row " << r << ", column " << c;
          }
        }
      }
    }
  }
}

// Cards of sides on both sides of the largest kept in the Card itself and of
// whole words, read one after another into the same Card through blocks that
// cut rows anywhere: each holds its own holes, both ways, and nothing of a
// larger card read before it.
TEST(ReadCard, EachCardHoldsItsHolesOverTheOneBefore) {
  std::mt19937 random(4);
  for (size_t block : {size_t{5}, size_t{64}, Reader::kDefaultBlockSize}) {
    Card card;
    for (size_t n : {130, 1, 70, 64, 200, 65, 3, 129}) {
      SCOPED_TRACE("side " + std::to_string(n) + ", block " +
                   std::to_string(block));
      std::string cells, input;
      for (size_t i = 0; i < n * n; ++i) {
        cells += "OO.o"[random() % 4];
        input += cells.back();
        if (random() % 7 == 0) input += kWhitespaceBytes[random() % 6];
      }
      InputFile file(input + " tail");
      Reader in(file.fd(), nullptr, block);
      const GridResult result = ReadCard(in, n, &card);
      ASSERT_EQ(result.status, GridStatus::kFilled);
      EXPECT_EQ(result.cells, n * n);
      ASSERT_EQ(card.side(), n);
      ASSERT_EQ(card.words_per_row(), (n + 63) / 64);
      EXPECT_EQ(card.hole_count(), static_cast<size_t>(std::count(
                                       cells.begin(), cells.end(), 'O')));
      for (size_t r = 0; r < n; ++r) {
        for (size_t c = 0; c < 64 * card.words_per_row(); ++c) {
          const bool hole = c < n && cells[r * n + c] == 'O';
          const bool turned = c < n && cells[r * n + n - 1 - c] == 'O';
          ASSERT_EQ(Bit(card.holes(r), c), hole) << r << ", " << c;
          ASSERT_EQ(Bit(card.mirrored(r), c), turned) << r << ", " << c;
        }
      }
      std::string rest;
      ASSERT_TRUE(in.AppendWord(&rest));
      EXPECT_EQ(rest, "tail");
    }
  }
}

}  // namespace
