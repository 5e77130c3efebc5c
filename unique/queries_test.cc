#include "unique/queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Shown(const std::vector<Range>& ranges, size_t taken) {
  std::string shown;
  for (size_t k = 0; k < taken; ++k) {
    shown += ranges[k].empty ? std::string("empty")
                             : std::to_string(ranges[k].first) + "-" +
                                   std::to_string(ranges[k].last);
    shown += " ";
  }
  return shown;
}

// Only whole, plain queries within the list are taken; the first that is
// not, or that the bytes may not hold whole, is left where it starts, with
// the line feeds before it uncounted, for the Reader to read a token at a
// time.
TEST(TakeQueries, TakesPlainWholeQueriesAndLeavesTheRest) {
  const std::string tail = "\n          ";  // Room for the last token.
  struct Case {
    std::string bytes;
    size_t most;
    std::string taken;  // The ranges taken, as Shown writes them.
    size_t used;
    int64_t lines;
  };
  const Case cases[] = {
      {"0 1\n2 9\n5 4\n" + tail, 8, "0-1 2-9 empty ", 11, 2},
      {"0 1\n2 9\n5 4\n" + tail, 2, "0-1 2-9 ", 7, 1},
      {"\n\n 3 3\t\r\n7 7" + tail, 8, "3-3 7-7 ", 12, 3},
      // Within the list of 10 words or empty, or left alone.
      {"0 1\n2 10\n" + tail, 8, "0-1 ", 3, 0},
      {"0 1\n5 3\n" + tail, 8, "0-1 ", 3, 0},
      {"11 10\n" + tail, 8, "empty ", 5, 0},
      // Signs, long numbers and other tokens go the slow way.
      {"0 1\n-1 -2\n" + tail, 8, "0-1 ", 3, 0},
      {"0 1\n+1 2\n" + tail, 8, "0-1 ", 3, 0},
      {"0 1\n1 12345678\n" + tail, 8, "0-1 ", 3, 0},
      {"0 1\n1 2x\n" + tail, 8, "0-1 ", 3, 0},
      {"0 1\n0x1 2\n" + tail, 8, "0-1 ", 3, 0},
      // A token within eight bytes of the end may go on past it.
      {"0 1\n2 3", 8, "", 0, 0},
      {"0 1\n2 3       ", 8, "0-1 2-3 ", 7, 1},
      {"", 8, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::vector<Range> ranges(c.most);
    size_t used = 99;
    int64_t lines = 99;
    const size_t taken =
        TakeQueries(c.bytes, 10, c.most, ranges.data(), &used, &lines);
    EXPECT_EQ(Shown(ranges, taken), c.taken);
    EXPECT_EQ(used, c.used);
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace
