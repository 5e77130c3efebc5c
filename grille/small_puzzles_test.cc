#include "grille/small_puzzles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/test_support.h"

namespace {

// Two grids of side n written as rows, each after one separator, then
// `tail` more bytes of any kind; `fault` spoils the layout at one byte, or at
// none when it is past the rows.
std::vector<unsigned char> Rows(std::mt19937& random, size_t n, size_t fault,
                                size_t tail) {
  const char* const kSpace = kWhitespaceBytes;
  auto cell = [&random] {
    for (;;) {
      const auto b = static_cast<unsigned char>(random());
      if (!IsWhitespaceByte(b)) return b;
    }
  };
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
// the rows taken when every row is one whitespace byte and n cells and 16
// bytes follow, else nothing taken. The input has its
// exact size, so a sanitizer build catches any load outside it.
TEST(CheckRows, EveryVersionTakesExactlyTheRowsLaidOut) {
  std::mt19937 random(5);
  for (size_t n = 1; n <= 8; ++n) {
    const size_t span = 2 * n * (n + 1);
    for (int trial = 0; trial < 300; ++trial) {
      // A third of the inputs are whole, a third spoilt at one byte, and a
      // third end within 16 bytes past the rows.
      const size_t fault = trial % 3 == 1 ? random() % span : span;
      const size_t tail = trial % 3 == 2 ? random() % 16 : 16 + random() % 4;
      const std::vector<unsigned char> input = Rows(random, n, fault, tail);

      bool laid_out = tail >= 16;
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

// The layouts most inputs have, and near misses of them, each after a side
// of 2 and followed by a tail of 16 bytes.
TEST(CheckRows, TakesRowsAfterOneSeparatorEach) {
  struct Case {
    const char* input;
    bool taken;
  };
  const Case cases[] = {
      {"\nO.\n..\nPQ\nRS", true},
      {" OO OO PQ RS", true},
      {"\tO.\f..\vPQ\rRS", true},
      // Two separators, none, a grid on one line, a cell row too long, and
      // a first row without its separator.
      {"\r\nO.\r\n..\r\nPQ\r\nRS", false},
      {"  O. .. PQ RS", false},
      {"\nO.\n..\nPQRS", false},
      {"\nO.\n..\nPQ\nR S", false},
      {"O.\n..\nPQ\nRS\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string input = std::string(c.input) + "\n0 and a tail....";
    for (const auto& [name, isa, check] : Runnable(kCheckRowsVersions)) {
      SCOPED_TRACE(name);
      const size_t used =
          check(reinterpret_cast<const unsigned char*>(input.data()),
                input.size(), 2);
      EXPECT_EQ(used, c.taken ? 12u : 0u);
    }
  }
}

}  // namespace
