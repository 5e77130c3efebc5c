#include "common/digits.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Every length of run, every digit in every place, and every byte that
// could be mistaken for a digit right after the run.
TEST(ShortDigits, AgreesWithAByteAtATimeReading) {
  std::mt19937 random(3);
  const std::string stops = std::string(" /:\x00\xb0\xb9\x80\xff a", 10);
  for (int trial = 0; trial < 20000; ++trial) {
    std::string bytes(8, '0');
    const size_t length = trial % 9;
    for (size_t i = 0; i < 8; ++i) {
      bytes[i] = i < length ? static_cast<char>('0' + random() % 10)
                            : stops[random() % stops.size()];
    }
    uint64_t expected = 0;
    for (size_t i = 0; i < length; ++i)
      expected = expected * 10 + (bytes[i] - '0');
    uint64_t value = 12345;
    ASSERT_EQ(ShortDigits(bytes.data(), &value), length) << bytes;
    if (length >= 1 && length <= 7) {
      EXPECT_EQ(value, expected) << bytes;
    }
  }
}

}  // namespace
