#include "unique/queries.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::vector<Version<TakeQueriesFn>> Versions() {
  return Runnable(kTakeQueriesVersions);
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

// What one call took, as one string: the ranges and the bytes used.
std::string Take(TakeQueriesFn take, const std::string& bytes, uint64_t n,
                 size_t most) {
  std::vector<Range> ranges(most + kTakeQueriesSlack);
  size_t used = 99;
  const size_t taken = take(bytes, n, most, ranges.data(), &used);
  return Shown(ranges, taken) + "| used " + std::to_string(used);
}

// Only whole, plain queries within the list are taken; the first that is
// not, or that the bytes may not hold whole, is left where it starts, for
// the Reader to read a token at a time.
TEST(TakeQueries, TakesPlainWholeQueriesAndLeavesTheRest) {
  const std::string tail = "\n          ";  // Room for the last token.
  const std::string blanks(70, ' ');        // More than a window.
  struct Case {
    std::string bytes;
    size_t most;
    std::string taken;  // The ranges taken, as Shown writes them.
    size_t used;
  };
  const Case cases[] = {
      {"0 1\n2 9\n5 4\n" + tail, 8, "0-1 2-9 empty ", 11},
      {"0 1\n2 9\n5 4\n" + tail, 2, "0-1 2-9 ", 7},
      {"\n\n 3 3\t\r\n7 7" + tail, 8, "3-3 7-7 ", 12},
      // Within the list of 10 words or empty, or left alone.
      {"0 1\n2 10\n" + tail, 8, "0-1 ", 3},
      {"0 1\n5 3\n" + tail, 8, "0-1 ", 3},
      {"11 10\n" + tail, 8, "empty ", 5},
      // Signs, long numbers and other tokens go the slow way.
      {"0 1\n-1 -2\n" + tail, 8, "0-1 ", 3},
      {"0 1\n+1 2\n" + tail, 8, "0-1 ", 3},
      {"0 1\n1 12345678\n" + tail, 8, "0-1 ", 3},
      {"0 1\n1 0000009\n" + tail, 8, "0-1 1-9 ", 13},
      {"0 1\n1 00000009\n" + tail, 8, "0-1 ", 3},
      {"0 1\n1 2x\n" + tail, 8, "0-1 ", 3},
      {"0 1\n0x1 2\n" + tail, 8, "0-1 ", 3},
      {"0 1\n1 \x80" + tail, 8, "0-1 ", 3},
      // Separators longer than a window.
      {"0 1" + blanks + "2" + blanks + "3" + blanks + "4 5\n" + tail, 8,
       "0-1 2-3 4-5 ", 3 + 3 * 71 + 2},
      // A token within eight bytes of the end may go on past it.
      {"0 1\n2 3", 8, "", 0},
      {"0 1\n2 3       ", 8, "0-1 2-3 ", 7},
      {"", 8, "", 0},
  };
  for (const auto& [name, isa, take] : Versions()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.bytes);
      EXPECT_EQ(Take(take, c.bytes, 10, c.most),
                c.taken + "| used " + std::to_string(c.used));
    }
  }
  // The same cases after every length of plain queries up to a window, so
  // that the Avx2 version meets each at every offset in its windows.
  const auto versions = Versions();
  for (size_t v = 0; v + 1 < versions.size(); ++v) {
    for (const Case& c : cases) {
      for (size_t lead = 0; lead < 70; ++lead) {
        std::string bytes;
        while (bytes.size() + 4 <= lead) bytes += "1 1\n";
        bytes.append(lead - bytes.size(), ' ');
        bytes += c.bytes;
        SCOPED_TRACE(std::string(versions[v].name) + ": " + bytes);
        EXPECT_EQ(Take(versions[v].fn, bytes, 10, lead / 4 + c.most),
                  Take(versions.back().fn, bytes, 10, lead / 4 + c.most));
      }
    }
  }
}

// Every version takes exactly what the scalar one takes, on runs of queries
// with every kind of token and separator mixed in, read from every start and
// with every limit on how many to take.
TEST(TakeQueries, EveryVersionAgreesWithScalar) {
  const auto versions = Versions();
  if (versions.size() < 2) GTEST_SKIP() << "only the scalar version runs here";
  const TakeQueriesFn scalar = versions.back().fn;
  const char* const kTokens[] = {"0",       "7",        "42",      "9999",
                                 "1234567", "12345678", "0000001", "-3",
                                 "+3",      "3x",       "\x80",    "00000009"};
  // The last is longer than the Avx2 version's window.
  const std::string kSpaces[] = {" ",    "\n",      "\t",
                                 "\r\n", "  \v\f ", std::string(77, ' ')};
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
        for (size_t v = 0; v + 1 < versions.size(); ++v) {
          SCOPED_TRACE(std::string(versions[v].name) + ": " + part);
          EXPECT_EQ(Take(versions[v].fn, part, 1000000, most),
                    Take(scalar, part, 1000000, most));
        }
      }
    }
  }
}

}  // namespace
