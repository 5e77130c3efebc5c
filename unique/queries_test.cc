#include "unique/queries.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using queries_internal::TakeFunction;

std::vector<std::pair<const char*, TakeFunction>> Versions() {
  std::vector<std::pair<const char*, TakeFunction>> versions = {
      {"portable", queries_internal::TakeQueriesPortable}};
#if defined(TOKENSIFT_HAVE_WIDE_QUERIES)
  if (queries_internal::CanTakeWide()) {
    versions.emplace_back("wide", queries_internal::TakeQueriesWide);
  }
#endif
  return versions;
}

std::string Shown(const std::vector<Range>& ranges, size_t taken) {
  std::string shown;
  for (size_t k = 0; k < taken; ++k) {
    shown += ranges[k].empty() ? std::string("empty")
                               : std::to_string(ranges[k].first) + "-" +
                                     std::to_string(ranges[k].last);
    shown += " ";
  }
  return shown;
}

// What one call took, as one string: the ranges, the bytes used and the
// line feeds counted.
std::string Take(TakeFunction take, const std::string& bytes, uint64_t n,
                 size_t most) {
  std::vector<Range> ranges(most);
  size_t used = 99;
  int64_t lines = 99;
  const size_t taken = take(bytes, n, most, ranges.data(), &used, &lines);
  return Shown(ranges, taken) + "| used " + std::to_string(used) + ", " +
         std::to_string(lines) + " lines";
}

// Only whole, plain queries within the list are taken; the first that is
// not, or that the bytes may not hold whole, is left where it starts, with
// the line feeds before it uncounted, for the Reader to read a token at a
// time.
TEST(TakeQueries, TakesPlainWholeQueriesAndLeavesTheRest) {
  const std::string tail = "\n          ";  // Room for the last token.
  const std::string blanks(70, ' ');        // More than a window.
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
      {"0 1\n1 0000009\n" + tail, 8, "0-1 1-9 ", 13, 1},
      {"0 1\n1 00000009\n" + tail, 8, "0-1 ", 3, 0},
      {"0 1\n1 2x\n" + tail, 8, "0-1 ", 3, 0},
      {"0 1\n0x1 2\n" + tail, 8, "0-1 ", 3, 0},
      {"0 1\n1 \x80" + tail, 8, "0-1 ", 3, 0},
      // Separators longer than a window.
      {"0 1" + blanks + "2" + blanks + "3" + blanks + "4 5\n" + tail, 8,
       "0-1 2-3 4-5 ", 3 + 3 * 71 + 2, 0},
      // A token within eight bytes of the end may go on past it.
      {"0 1\n2 3", 8, "", 0, 0},
      {"0 1\n2 3       ", 8, "0-1 2-3 ", 7, 1},
      {"", 8, "", 0, 0},
  };
  for (const auto& [name, take] : Versions()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.bytes);
      EXPECT_EQ(Take(take, c.bytes, 10, c.most),
                c.taken + "| used " + std::to_string(c.used) + ", " +
                    std::to_string(c.lines) + " lines");
    }
  }
  // The same cases after every length of plain queries up to a window, so
  // that the wide version meets each at every offset in its windows.
  const auto versions = Versions();
  for (size_t v = 1; v < versions.size(); ++v) {
    for (const Case& c : cases) {
      for (size_t lead = 0; lead < 70; ++lead) {
        std::string bytes;
        while (bytes.size() + 4 <= lead) bytes += "1 1\n";
        bytes.append(lead - bytes.size(), ' ');
        bytes += c.bytes;
        SCOPED_TRACE(std::string(versions[v].first) + ": " + bytes);
        EXPECT_EQ(Take(versions[v].second, bytes, 10, lead / 4 + c.most),
                  Take(versions[0].second, bytes, 10, lead / 4 + c.most));
      }
    }
  }
}

// The wide version takes exactly what the portable one takes, on runs of
// queries with every kind of token and separator mixed in, read from every
// start and with every limit on how many to take.
TEST(TakeQueries, WideAgreesWithPortable) {
  const auto versions = Versions();
  if (versions.size() < 2) GTEST_SKIP() << "no wide version on this machine";
  const TakeFunction portable = versions.front().second;
  const TakeFunction wide = versions.back().second;
  const char* const kTokens[] = {"0",       "7",        "42",      "9999",
                                 "1234567", "12345678", "0000001", "-3",
                                 "+3",      "3x",       "\x80",    "00000009"};
  const char* const kSpaces[] = {" ",
                                 "\n",
                                 "\t",
                                 "\r\n",
                                 "  \v\f ",
                                 "                                         "
                                 "                                    "};
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const int queries = 1 + static_cast<int>(random() % 40);
    for (int q = 0; q < queries; ++q) {
      const uint64_t a = random() % 2000000;
      const uint64_t b = random() % 4 == 0 ? a - 1 : a + random() % 5;
      std::string pair[2] = {std::to_string(a), std::to_string(b)};
      for (std::string& token : pair) {
        if (random() % 30 == 0) token = kTokens[random() % 12];
        bytes += random() % 8 == 0 ? kSpaces[random() % 6] : " ";
        bytes += token;
      }
      bytes += random() % 4 == 0 ? kSpaces[random() % 6] : "\n";
    }
    for (size_t from = 0; from < bytes.size(); from += 1 + random() % 9) {
      const std::string part = bytes.substr(from);
      for (size_t most : {1, 5, 32, 100}) {
        SCOPED_TRACE(part);
        EXPECT_EQ(Take(wide, part, 1000000, most),
                  Take(portable, part, 1000000, most));
      }
    }
  }
}

}  // namespace
