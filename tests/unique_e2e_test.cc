// End-to-end tests of the built `unique`: tables of input, standard output,
// exit status and the start of standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tests/run.h"

namespace {

using namespace std::string_literals;

struct Case {
  Case(std::string input, std::string out, int status = 0, std::string err = "")
      : input(std::move(input)),
        out(std::move(out)),
        status(status),
        err(std::move(err)) {}

  std::string input;
  std::string out;
  int status;
  std::string err;  // The start of standard error; empty means none at all.
};

std::string Shown(const std::string& input) {
  return "input: \"" + input.substr(0, 200) + "\"";
}

void CheckProgram(const char* program, const std::vector<Case>& cases,
                  const RunOptions& options) {
  for (const Case& c : cases) {
    RunResult r = Run(program, c.input, options);
    EXPECT_FALSE(r.timed_out) << Shown(c.input);
    EXPECT_EQ(r.out, c.out) << Shown(c.input);
    EXPECT_EQ(r.status, c.status) << Shown(c.input);
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "") << Shown(c.input);
    } else {
      EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << Shown(c.input);
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1)
          << "one line expected: " << r.err;
      EXPECT_TRUE(r.err.empty() || r.err.back() == '\n') << r.err;
    }
  }
}

// Every table runs against the program and against a build whose hash
// gives every word the same value, which sends its index to sorting.
void Check(const std::vector<Case>& cases, const RunOptions& options = {}) {
  for (const char* program : {UNIQUE_PATH, UNIQUE_CONSTANT_HASH_PATH}) {
    SCOPED_TRACE(program);
    CheckProgram(program, cases, options);
  }
}

// Output is exact: each range's words in list order, each followed by a
// blank, then the verdict; a blank line closes every test case, including
// one without queries.
TEST(UniqueE2eTest, FormatAndEdgeCases) {
  Check({
      {"0 0\n", ""},
      {"4 3\nred green red blue\n1 3\n0 0\n3 2\n0 0\n",
       "green red blue OK\nred OK\nOK\n\n"},
      {"2 0\nx y\n0 0\n", "\n"},
      {"2 -5\nx y\n0 0\n", "\n"},
      {"0 2\n0 -1\n5 4\n0 0\n", "OK\nOK\n\n"},
      {"4 1 Cat cat ab abc 0 3 0 0", "Cat cat ab abc OK\n\n"},
      {"4 2 d a c a 0 3 0 3 0 0", "d a c a a\nd a c a a\n\n"},
      {"3 1 x y z 0 2 0 0", "x y z OK\n\n"},
      {"3\n1\nx\ny\nz\n0\n2\n0\n0\n", "x y z OK\n\n"},
      {"1 1 p 0 0 0 1 3 2 2 2 q r 1 1 0 1 0 0",
       "p OK\n\nOK\n\nr OK\nq r OK\n\n"},
  });
}

// The line of a range with a repeat ends with the first word, left to
// right, that equals a word before it in the range.
TEST(UniqueE2eTest, RepeatRule) {
  Check({
      {"4 1 b a b a 0 3 0 0", "b a b a b\n\n"},
      {"6 3 a b c c b a 0 5 3 5 1 4 0 0",
       "a b c c b a c\nc b a OK\nb c c b c\n\n"},
      {"3 2 w w w 0 2 1 2 0 0", "w w w w\nw w w\n\n"},
  });
}

// The empty range b = a - 1 is "OK" for any a, at both ends of the 64-bit
// range; nothing else outside the list is.
TEST(UniqueE2eTest, EmptyRangesAtTheLimitsOfTheIntegers) {
  Check({
      {"1 4 x 9223372036854775807 9223372036854775806 3000000000 2999999999 "
       "-9223372036854775807 -9223372036854775808 -7 -8 0 0",
       "OK\nOK\nOK\nOK\n\n"},
      {"1 1 x -9223372036854775808 9223372036854775807 0 0", "", 1,
       "unique: line 1: expected a query within the 1 word (0 <= a <= b <= 0, "
       "or b = a - 1), found -9223372036854775808 9223372036854775807\n"},
  });
}

// Every kind of bad input: what was answered before it stays on standard
// output, then one line on standard error and exit status 1.
TEST(UniqueE2eTest, BadInput) {
  Check({
      {"", "", 1,
       "unique: line 1: expected the number of words n, found end of input"},
      {"1 1 x 0 0\n", "x OK\n\n", 1,
       "unique: line 1: expected the number of words n, found end of input"},
      {"abc 1", "", 1,
       "unique: line 1: expected the number of words n, found \"abc\""},
      {"\xff\x00 1"s, "", 1,
       "unique: line 1: expected the number of words n, found \"\\xff\\x00\""},
      {"99999999999999999999 1", "", 1,
       "unique: line 1: expected the number of words n, found "
       "\"99999999999999999999\" (out of range)"},
      {"1 1 x 0 0\n-2 1\n", "x OK\n\n", 1,
       "unique: line 2: expected the number of words n (at least 0), found -2"},
      {"1 0x1 x", "", 1,
       "unique: line 1: expected the number of queries m, found \"0x1\""},
      {"3 1\na b\n", "", 1,
       "unique: line 2: expected word 3 of 3, found end of input"},
      {"2 3 a b\n0 1\n1.5 1\n", "a b OK\n", 1,
       "unique: line 3: expected the start a of query 2 of 3, found \"1.5\""},
      {"2 3 a b\n0 1\n1 +\n", "a b OK\n", 1,
       "unique: line 3: expected the end b of query 2 of 3, found \"+\""},
      {"2 3 a b\n0 1\n", "a b OK\n", 1,
       "unique: line 2: expected the start a of query 2 of 3, found end of "
       "input"},
      {"2 2 a b\n0 1\n1 2\n0 0\n", "a b OK\n", 1,
       "unique: line 3: expected a query within the 2 words (0 <= a <= b <= 1, "
       "or b = a - 1), found 1 2"},
      {"2 1 a b\n1 -1\n0 0\n", "", 1,
       "unique: line 2: expected a query within the 2 words"},
      {"2 1 a b\n-1 0\n0 0\n", "", 1,
       "unique: line 2: expected a query within the 2 words"},
      {"1 1 x 0 0\n0 1\n0 0\n0 0\n", "x OK\n\n", 1,
       "unique: line 3: expected an empty query (b = a - 1), as there are no "
       "words, found 0 0"},
      // Headers that claim more than the input holds.
      {"1000000000000 1 a b c", "", 1,
       "unique: line 1: expected word 4 of 1000000000000, found end of input"},
      {"0 100000000000000 0 -1", "OK\n", 1,
       "unique: line 1: expected the start a of query 2 of 100000000000000, "
       "found end of input"},
  });
}

// Output lost at the final flush is an error too, not only output lost in
// the middle of a run.
TEST(UniqueE2eTest, OutputToAFullDeviceExitsWithStatusOne) {
  RunOptions full;
  full.output = RunOptions::Output::kDevFull;
  Check({{"1 1 x 0 0 0 0\n", "", 1, "unique: write error: "}}, full);
}

// Exactly the six bytes blank, tab, line feed, vertical tab, form feed and
// carriage return separate tokens; only line feeds count as lines.
TEST(UniqueE2eTest, TheSixWhitespaceBytesSeparate) {
  Check({
      {"3\t1\nx\vy\fz\r0 2\r\n0\t0", "x y z OK\n\n"},
      {"2 1\r\na\rb\f\v\n0 5 0 0", "", 1,
       "unique: line 3: expected a query within the 2 words"},
  });
}

// Any other byte belongs to a word, and a word has no length limit.
TEST(UniqueE2eTest, NulHighBytesAndLongWordsBelongToWords) {
  std::string big(1 << 20, 'w');
  Check({
      {"3 2 a\0b a\0c a\0b 0 2 0 1 0 0"s,
       "a\0b a\0c a\0b a\0b\na\0b a\0c OK\n\n"s},
      {"4 1 \xc3\xa9t\xc3\xa9 \xff\xfe \x80 \xc3\xa9t\xc3\xa9 0 3 0 0",
       "\xc3\xa9t\xc3\xa9 \xff\xfe \x80 \xc3\xa9t\xc3\xa9 "
       "\xc3\xa9t\xc3\xa9\n\n"},
      {"3 2 " + big + " y " + big + " 0 2 1 1 0 0",
       big + " y " + big + " " + big + "\ny OK\n\n"},
  });
}

// A driver on the other end of the pipes gets each answer before the
// program waits for more input, and the program ends on "0 0" without
// waiting for the input to close.
TEST(UniqueE2eTest, AnswersAsACoprocess) {
  Coprocess unique(UNIQUE_PATH);
  ASSERT_TRUE(unique.Send("3 1\nx y x\n0 2\n"));
  EXPECT_EQ(unique.ReadLine(10.0), "x y x x\n");
  EXPECT_EQ(unique.ReadLine(10.0), "\n");
  ASSERT_TRUE(unique.Send("0 0\n"));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(unique.ReadLine(20.0), std::nullopt);
  EXPECT_LT(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count(),
      10.0)
      << "standard output stayed open after 0 0";
  EXPECT_EQ(unique.Wait(), 0);
}

}  // namespace
