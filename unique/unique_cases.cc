/*
 * Builds the expected runs of `unique` as literal tables, one per group of behaviour. Two helpers
 * make the rows, one for a run that succeeds and one for a run that fails, so a row cannot carry a
 * message and still claim success. Each table is a function-local static, built on the first call
 * and handed out by const reference, so callers share one copy that outlives the call. Outputs and
 * messages are compared byte for byte, so a change of wording in the program must be made here
 * too.
 */
#include "unique/unique_cases.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;

// A run that succeeds with `out`.
UniqueCase Gives(std::string input, std::string out) {
  // The message is empty because the in-process runner compares it with the error text on success
  // as well: a good run must leave that text untouched.
  return {std::move(input), std::move(out), true, ""};
}

// A failed run: the output before the failure and the message.
UniqueCase Fails(std::string input, std::string out, std::string message) {
  // `out` is seldom the whole answer: it holds the lines finished before the failure, without the
  // closing blank line of the test case that failed.
  return {std::move(input), std::move(out), false, std::move(message)};
}

}  // namespace

const std::vector<UniqueCase>& FormatCases() {
  // Position alone decides what a pair means. In the second row the first "0 0" is a query,
  // answered "red OK", and the next one ends the input. In the last row "0 1" after the first test
  // case is a header with no words and one query, and "3 2" is that query. The row with one token
  // per line gives the same output as the one on a single line.
  static const std::vector<UniqueCase> cases = {
      Gives("0 0\n", ""),
      Gives("4 3\nred green red blue\n1 3\n0 0\n3 2\n0 0\n",
            "green red blue OK\nred OK\nOK\n\n"),
      Gives("2 0\nx y\n0 0\n", "\n"),
      Gives("2 -5\nx y\n0 0\n", "\n"),
      Gives("0 2\n0 -1\n5 4\n0 0\n", "OK\nOK\n\n"),
      Gives("4 1 Cat cat ab abc 0 3 0 0", "Cat cat ab abc OK\n\n"),
      Gives("4 2 d a c a 0 3 0 3 0 0", "d a c a a\nd a c a a\n\n"),
      Gives("3 1 x y z 0 2 0 0", "x y z OK\n\n"),
      Gives("3\n1\nx\ny\nz\n0\n2\n0\n0\n", "x y z OK\n\n"),
      Gives("1 1 p 0 0 0 1 3 2 2 2 q r 1 1 0 1 0 0",
            "p OK\n\nOK\n\nr OK\nq r OK\n\n"),
  };
  return cases;
}

const std::vector<UniqueCase>& RepeatRuleCases() {
  // The verdict is the word whose second occurrence comes first, not the repeated word that starts
  // earliest. In "a b c b a" the b at position 3 repeats before the a at position 4, so the answer
  // is b. Occurrences before the range do not count: in "x y z x" the query 1 3 is OK, since the
  // other x is at position 0, while 0 3 answers x.
  static const std::vector<UniqueCase> cases = {
      Gives("4 1 b a b a 0 3 0 0", "b a b a b\n\n"),
      Gives("5 1 a b c b a 0 4 0 0", "a b c b a b\n\n"),
      Gives("5 1 a b c a b 0 4 0 0", "a b c a b a\n\n"),
      Gives("4 2 x y y x 0 3 1 3 0 0", "x y y x y\ny y x y\n\n"),
      Gives("4 2 x y z x 1 3 0 3 0 0", "y z x OK\nx y z x x\n\n"),
      Gives("6 3 a b c c b a 0 5 3 5 1 4 0 0",
            "a b c c b a c\nc b a OK\nb c c b c\n\n"),
      Gives("3 2 w w w 0 2 1 2 0 0", "w w w w\nw w w\n\n"),
  };
  return cases;
}

const std::vector<UniqueCase>& EmptyRangeCases() {
  // The smallest 64-bit value has no predecessor, so no query starting there is empty. Wrapping
  // arithmetic would turn a - 1 into 9223372036854775807 and accept the first failing row as an
  // empty range. The row "0 9223372036854775807" does the same for a length taken as b - a + 1,
  // which does not fit either. Values such as 3000000000 2999999999 would show a cut to 32 bits.
  static const std::vector<UniqueCase> cases = {
      Gives(
          "1 4 x 9223372036854775807 9223372036854775806 3000000000 2999999999 "
          "-9223372036854775807 -9223372036854775808 -7 -8 0 0",
          "OK\nOK\nOK\nOK\n\n"),
      Gives("2 1 x y 9223372036854775807 9223372036854775806 0 0", "OK\n\n"),
      Gives("2 1 x y -9223372036854775807 -9223372036854775808 0 0", "OK\n\n"),
      Gives("2 1 x y 3000000000 2999999999 0 0", "OK\n\n"),
      Gives("2 1 x y -5 -6 0 0", "OK\n\n"),
      Fails("2 1 x y -9223372036854775808 9223372036854775807 0 0", "",
            "line 1: expected a query within the 2 words (0 <= a <= b <= 1, "
            "or b = a - 1), found -9223372036854775808 9223372036854775807"),
      Fails("2 1 x y -9223372036854775808 -9223372036854775808 0 0", "",
            "line 1: expected a query within the 2 words (0 <= a <= b <= 1, "
            "or b = a - 1), found -9223372036854775808 -9223372036854775808"),
      Fails("2 1 x y 0 9223372036854775807 0 0", "",
            "line 1: expected a query within the 2 words (0 <= a <= b <= 1, "
            "or b = a - 1), found 0 9223372036854775807"),
      Fails("2 1 x y 9223372036854775807 -9223372036854775808 0 0", "",
            "line 1: expected a query within the 2 words (0 <= a <= b <= 1, "
            "or b = a - 1), found 9223372036854775807 -9223372036854775808"),
      Fails("1 1 x -9223372036854775808 9223372036854775807 0 0", "",
            "line 1: expected a query within the 1 word (0 <= a <= b <= 0, "
            "or b = a - 1), found -9223372036854775808 9223372036854775807"),
  };
  return cases;
}

const std::vector<UniqueCase>& BadInputCases() {
  static const std::vector<UniqueCase> cases = {
      // The header.
      Fails("", "",
            "line 1: expected the number of words n, found end of input"),
      Fails("1 1 x 0 0\n", "x OK\n\n",
            "line 1: expected the number of words n, found end of input"),
      Fails("abc 1", "",
            "line 1: expected the number of words n, found \"abc\""),
      Fails("\xff\x00 1"s, "",
            "line 1: expected the number of words n, found \"\\xff\\x00\""),
      Fails("9223372036854775808 1", "",
            "line 1: expected the number of words n, found "
            "\"9223372036854775808\" (out of range)"),
      Fails("99999999999999999999 1", "",
            "line 1: expected the number of words n, found "
            "\"99999999999999999999\" (out of range)"),
      Fails("\n-3 1 x", "",
            "line 2: expected the number of words n (at least 0), found -3"),
      Fails("1 1 x 0 0\n-2 1\n", "x OK\n\n",
            "line 2: expected the number of words n (at least 0), found -2"),
      Fails("1 1.5 x", "",
            "line 1: expected the number of queries m, found \"1.5\""),
      Fails("1 0x1 x", "",
            "line 1: expected the number of queries m, found \"0x1\""),
      // The words.
      Fails("2 1\nx", "", "line 2: expected word 2 of 2, found end of input"),
      Fails("3 1\na b\n", "",
            "line 2: expected word 3 of 3, found end of input"),
      // The tokens of a query.
      Fails("1 2 x\n0 0\nz 0", "x OK\n",
            "line 3: expected the start a of query 2 of 2, found \"z\""),
      Fails("2 3 a b\n0 1\n1.5 1\n", "a b OK\n",
            "line 3: expected the start a of query 2 of 3, found \"1.5\""),
      Fails("2 3 a b\n0 1\n", "a b OK\n",
            "line 2: expected the start a of query 2 of 3, found end of "
            "input"),
      Fails("1 2 x\n0 0\n0\n", "x OK\n",
            "line 3: expected the end b of query 2 of 2, found end of input"),
      Fails("2 3 a b\n0 1\n1 +\n", "a b OK\n",
            "line 3: expected the end b of query 2 of 3, found \"+\""),
      // Queries outside the list, at the line of their first token.
      Fails("4 2 a b c d\n0 3\n2\n7", "a b c d OK\n",
            "line 3: expected a query within the 4 words (0 <= a <= b <= 3, "
            "or b = a - 1), found 2 7"),
      Fails("4 1 a b c d 3 1", "",
            "line 1: expected a query within the 4 words (0 <= a <= b <= 3, "
            "or b = a - 1), found 3 1"),
      Fails("1 1 a -1 0", "",
            "line 1: expected a query within the 1 word (0 <= a <= b <= 0, "
            "or b = a - 1), found -1 0"),
      Fails("2 2 a b\n0 1\n1 2\n0 0\n", "a b OK\n",
            "line 3: expected a query within the 2 words (0 <= a <= b <= 1, "
            "or b = a - 1), found 1 2"),
      Fails("2 1 a b\n1 -1\n0 0\n", "",
            "line 2: expected a query within the 2 words (0 <= a <= b <= 1, "
            "or b = a - 1), found 1 -1"),
      Fails("2 1 a b\n-1 0\n0 0\n", "",
            "line 2: expected a query within the 2 words (0 <= a <= b <= 1, "
            "or b = a - 1), found -1 0"),
      Fails("0 2 0 -1 0 0", "OK\n",
            "line 1: expected an empty query (b = a - 1), as there are no "
            "words, found 0 0"),
      Fails("1 1 x 0 0\n0 1\n0 0\n0 0\n", "x OK\n\n",
            "line 3: expected an empty query (b = a - 1), as there are no "
            "words, found 0 0"),
  };
  return cases;
}

const std::vector<UniqueCase>& ClaimCases() {
  // After the header, "a b c" supplies words 1 to 3, so the input ends at word 4. With no words,
  // "0 -1" is still a valid empty query, so one OK comes out before query 2 is missed.
  static const std::vector<UniqueCase> cases = {
      Fails("1000000000000 1 a b c", "",
            "line 1: expected word 4 of 1000000000000, found end of input"),
      Fails("0 100000000000000 0 -1", "OK\n",
            "line 1: expected the start a of query 2 of 100000000000000, "
            "found end of input"),
  };
  return cases;
}

const std::vector<UniqueCase>& WhitespaceCases() {
  static const std::vector<UniqueCase> cases = {
      Gives("3\t1\nx\vy\fz\r0 2\r\n0\t0", "x y z OK\n\n"),
      Fails("2 1\r\na\rb\f\v\n0 5 0 0", "",
            "line 3: expected a query within the 2 words (0 <= a <= b <= 1, "
            "or b = a - 1), found 0 5"),
  };
  return cases;
}

const std::vector<UniqueCase>& WordByteCases() {
  // One word of 1048576 bytes. It must be declared before the table, whose rows are built from it.
  static const std::string big(1 << 20, 'w');
  // The s suffix keeps the NUL bytes in the literals, so "a\0b" and "a\0c" differ only after the
  // NUL and a comparison that stopped there would call them equal. The accented words are plain
  // bytes, and \xff, \xfe and \x80 need not form valid UTF-8. In the last row the long word
  // appears three times in the output: twice in the echo and once as the verdict.
  static const std::vector<UniqueCase> cases = {
      Gives("3 2 a\0b a\0c a\0b 0 2 0 1 0 0"s,
            "a\0b a\0c a\0b a\0b\na\0b a\0c OK\n\n"s),
      Gives("4 1 \xc3\xa9t\xc3\xa9 \xff\xfe \x80 \xc3\xa9t\xc3\xa9 0 3 0 0",
            "\xc3\xa9t\xc3\xa9 \xff\xfe \x80 \xc3\xa9t\xc3\xa9 "
            "\xc3\xa9t\xc3\xa9\n\n"),
      Gives("3 2 " + big + " y " + big + " 0 2 1 1 0 0",
            big + " y " + big + " " + big + "\ny OK\n\n"),
  };
  return cases;
}
