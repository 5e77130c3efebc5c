#include "unique/small_cases.h"

#include <gtest/gtest.h>

#include <string>

#include "common/test_support.h"
#include "common/writer.h"

namespace {

using namespace std::string_literals;

// Blanks after the test cases, so that all of them lie in the part of the
// block that the path looks at.
const std::string kPadding(256, ' ');

struct Taken {
  size_t used;
  std::string out;
};

Taken Take(TakeSmallCasesFn take, const std::string& block) {
  std::string sink;
  Writer out(&sink, 64);
  const size_t used = take(block, out);
  out.Flush();
  return {used, sink};
}

// Each row: test cases the path takes, with their output, then the first
// test case it must leave to the general path (or nothing), so that it
// stops right after the last token of the first part.
TEST(TakeSmallCases, TakesPlainWholeCasesAndStopsBeforeAnyOther) {
  struct Case {
    std::string taken;
    std::string out;
    std::string left;
  };
  const Case cases[] = {
      {"1 1\na\n0 0\n", "a OK\n\n", "0 0\n"},
      {"4 3\nred green red blue\n1 3\n0 2\n3 2\n",
       "green red blue OK\nred green red red\nOK\n\n", ""},
      // The repeat is the first word that equals one before it.
      {"6 3 a b c c b a 0 5 3 5 1 4", "a b c c b a c\nc b a OK\nb c c b c\n\n",
       ""},
      {"4 2 x y y x 0 3 1 3", "x y y x y\ny y x y\n\n", ""},
      // Words differ by their length, case, NUL and high bytes.
      {"4 2 a a\0 A a 0 3 0 2"s, "a a\0 A a a\na a\0 A OK\n\n"s, ""},
      {"3 1 \xff \xfe\x80 \xff 0 2", "\xff \xfe\x80 \xff \xff\n\n", ""},
      // Words of up to 15 bytes, not 16.
      {"2 1 abcdefghijklmno abcdefghijklmno 0 1",
       "abcdefghijklmno abcdefghijklmno abcdefghijklmno\n\n",
       "1 1 abcdefghijklmnop 0 0"},
      // Words apart by other whitespace are echoed one blank apart.
      {"3 2\ta\t\tb\r\nc\n0 2\r\n1 1\v", "a b c OK\nb OK\n\n", ""},
      // The empty range, signs and leading zeros in queries, no queries,
      // no words.
      {"1 4 a 0 -1 1 0 +0 +0 3000000 2999999", "OK\nOK\na OK\nOK\n\n", ""},
      {"2 1 a b 0000001 0000001", "b OK\n\n", ""},
      {"2 0 a b", "\n", ""},
      {"0 2 0 -1 5 4", "OK\nOK\n\n", ""},
      // The largest counts taken, and one more.
      {"16 1 a b c d e f g h i j k l m n o a 0 15",
       "a b c d e f g h i j k l m n o a a\n\n",
       "17 1 a b c d e f g h i j k "
       "l m n o p q 0 0"},
      {"1 32 x" + Repeat(" 0 0", 32), Repeat("x OK\n", 32) + "\n",
       "1 33 x" + Repeat(" 0 0", 33)},
      // The end marker, anything a message must describe, and integers
      // too long or with a sign where none is expected, which are left
      // to the general path whether they are right or not.
      {"", "", "0 0"},
      {"", "", "00 0 1 1 a 0 0"},
      {"", "", "+1 1 a 0 0"},
      {"", "", "2 -1 a b"},
      {"", "", "-1 1"},
      {"", "", "1 1 a 0 1"},
      {"", "", "2 1 a b 1 -1"},
      {"", "", "1 1 a 0 x"},
      // The bytes just below '0', each a token of its own, are no digits.
      {"", "", "5 - 51 0 2"},
      {"", "", "2 / a b 0 1"},
      {"", "", "1 1 a 0 *"},
      {"", "", "2 1 a b , 1"},
      {"", "", "1 1 a 00000000 0"},
      {"", "", "1 1 a 30000000 29999999"},
      {"", "", "1 1.5 a"},
  };
  for (const auto& [name, isa, take] : Runnable(kTakeSmallCasesVersions)) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.taken + " | " + c.left);
      const std::string block = c.taken + "\n" + c.left + "\n" + kPadding;
      const Taken got = Take(take, block);
      EXPECT_EQ(got.out, c.out);
      EXPECT_EQ(got.used, c.taken.find_last_not_of(kWhitespaceBytes) + 1);
      // The look at the first header, which callers take before the path,
      // never turns away what the path takes.
      if (got.used > 0) {
        EXPECT_TRUE(MayTakeSmallCases(block));
      }
    }
  }
}

// A token that touches the end of the block may go on in the next read, so
// no test case whose tokens reach near it is taken: the cases taken end
// where a case ends, and what they write is theirs alone.
TEST(TakeSmallCases, LeavesWhatMayGoOnPastTheBlock) {
  const std::string one = "1 1 a 0 0\n";
  for (const auto& [name, isa, take] : Runnable(kTakeSmallCasesVersions)) {
    for (size_t cases = 0; cases < 40; ++cases) {
      SCOPED_TRACE(std::string(name) + ": " + std::to_string(cases));
      const std::string block = Repeat(one, cases) + "1 1 a 0 0";
      const Taken got = Take(take, block);
      const size_t taken = (got.used + 1) / one.size();
      EXPECT_LT(taken, cases + 1);
      EXPECT_EQ(got.used, taken == 0 ? 0 : taken * one.size() - 1);
      EXPECT_EQ(got.out, Repeat("a OK\n\n", taken));
      // What lies well inside the block is taken.
      if (block.size() > 2 * kSmallSlack + 128) {
        EXPECT_GT(taken, 0u);
      }
    }
  }
}

}  // namespace
