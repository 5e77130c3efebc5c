#include "common/cells.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/test_support.h"

namespace {

// The reader's copying of cells, in every version this processor can run,
// against a byte-at-a-time reading: the same cells, nothing consumed past
// the last wanted cell, with room for the cells alone or for a block of 16
// or 64 more. Buffers have their exact sizes, so a sanitizer build catches
// any access outside them.
TEST(CopyCells, EveryVersionTakesTheCellsAByteAtATimeWould) {
  std::mt19937 random(11);
  const char* const kSpace = kWhitespaceBytes;
  for (int trial = 0; trial < 400; ++trial) {
    const size_t size = random() % 200;
    const unsigned spaces = trial % 6 * 20;  // Percent, 0 to 100.
    std::vector<unsigned char> input(size);
    for (unsigned char& b : input) {
      b = random() % 100 < spaces ? kSpace[random() % 6]
                                  : static_cast<unsigned char>(random());
    }
    for (size_t wanted : {0, 1, 7, 15, 16, 17, 33, 63, 64, 65, 130, 200}) {
      std::string expected;
      size_t expected_used = 0;
      for (; expected_used < size && expected.size() < wanted;
           ++expected_used) {
        unsigned char b = input[expected_used];
        if (!IsWhitespaceByte(b)) {
          expected += static_cast<char>(b);
        }
      }
      for (const auto& [name, isa, copy] : Runnable(kCopyCellsVersions)) {
        for (size_t room : {wanted, wanted + 16, wanted + 64}) {
          SCOPED_TRACE(std::string(name) + ", trial " + std::to_string(trial) +
                       ", wanted " + std::to_string(wanted) + ", room " +
                       std::to_string(room));
          std::vector<char> out(room);
          size_t used = 0;
          size_t got =
              copy(input.data(), size, out.data(), wanted, room, &used);
          EXPECT_EQ(std::string(out.data(), got), expected);
          EXPECT_EQ(used, expected_used);
        }
      }
    }
  }
}

}  // namespace
