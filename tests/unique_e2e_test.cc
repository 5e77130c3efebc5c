// End-to-end tests of the built `unique`: the shared table of runs
// (unique/unique_cases.h), each with its standard output, exit status and
// standard error, and what only a process shows: a full output device, and
// a driver talking to the program over pipes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/run.h"
#include "unique/unique_cases.h"

namespace {

std::string Shown(const std::string& input) {
  return "input: \"" + input.substr(0, 200) + "\"";
}

// Every table runs against the program and against a build whose hash
// gives every word the same value, which sends its index to sorting. A run
// that fails exits with status 1 and writes its message on one line of
// standard error, after the program's name.
void Check(const std::vector<UniqueCase>& cases,
           const RunOptions& options = {}) {
  for (const char* program : {UNIQUE_PATH, UNIQUE_CONSTANT_HASH_PATH}) {
    SCOPED_TRACE(program);
    for (const UniqueCase& c : cases) {
      RunResult r = Run(program, c.input, options);
      EXPECT_FALSE(r.timed_out) << Shown(c.input);
      EXPECT_EQ(r.out, c.out) << Shown(c.input);
      EXPECT_EQ(r.status, c.ok ? 0 : 1) << Shown(c.input);
      EXPECT_EQ(r.err, c.ok ? "" : "unique: " + c.message + "\n")
          << Shown(c.input);
    }
  }
}

TEST(UniqueE2eTest, FormatAndEdgeCases) { Check(FormatCases()); }
TEST(UniqueE2eTest, RepeatRule) { Check(RepeatRuleCases()); }
TEST(UniqueE2eTest, EmptyRangesAtTheLimitsOfTheIntegers) {
  Check(EmptyRangeCases());
}
TEST(UniqueE2eTest, BadInput) { Check(BadInputCases()); }
TEST(UniqueE2eTest, HeadersClaimingMoreThanTheInputHolds) {
  Check(ClaimCases());
}
TEST(UniqueE2eTest, TheSixWhitespaceBytesSeparate) { Check(WhitespaceCases()); }
TEST(UniqueE2eTest, NulHighBytesAndLongWordsBelongToWords) {
  Check(WordByteCases());
}

// Output lost at the final flush is an error too, not only output lost in
// the middle of a run.
TEST(UniqueE2eTest, OutputToAFullDeviceExitsWithStatusOne) {
  RunOptions full;
  full.output = RunOptions::Output::kDevFull;
  Check(
      {{"1 1 x 0 0 0 0\n", "", false, "write error: No space left on device"}},
      full);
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
