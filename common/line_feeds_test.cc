#include "common/line_feeds.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Every version against a plain count, on lengths that end inside a block
// and past the point where a version must empty its byte counters, and from
// every start within a block, so that loads meet every alignment.
TEST(CountLineFeeds, EveryVersionCountsWhatAPlainLoopCounts) {
  std::mt19937 random(3);
  for (size_t size :
       {0, 1, 15, 16, 17, 127, 128, 129, 4080, 4096, 8064, 8192, 20000}) {
    for (int density : {0, 1, 50, 100}) {
      std::string bytes(size + 64, 'x');
      for (char& b : bytes) {
        if (static_cast<int>(random() % 100) < density) b = '\n';
        if (b != '\n' && random() % 8 == 0) b = "\r\v\x8a\x0b"[random() % 4];
      }
      for (size_t start : {0, 1, 7, 31}) {
        const char* begin = bytes.data() + start;
        int64_t expected = 0;
        for (size_t i = 0; i < size; ++i) expected += begin[i] == '\n';
        for (const auto& [name, isa, count] :
             Runnable(kCountLineFeedsVersions)) {
          SCOPED_TRACE(std::string(name) + ", size " + std::to_string(size) +
                       ", density " + std::to_string(density) + ", start " +
                       std::to_string(start));
          EXPECT_EQ(count(begin, begin + size), expected);
        }
      }
    }
  }
}

}  // namespace
