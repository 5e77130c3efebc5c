// The table of runs of `unique` that both of its test runners check: the
// in-process one (unique/unique_test.cc), through every setting of the
// index and the word list, and the end-to-end one (tests/unique_e2e_test.cc),
// against the built `unique` and `unique-constant-hash`. One table keeps the
// two from drifting apart; tests/fault_test.cc takes its claims from it too.
//
// Each row is an input, the standard output it gives, and whether the run
// succeeds; a failed run's row also holds its message as RunUnique gives
// it, without the program's name. The end-to-end runner expects exit status
// 0, or 1 with "unique: <message>\n" on standard error. The rows are grouped
// by the behaviour they pin, one group to a function.
#ifndef UNIQUE_UNIQUE_CASES_H_
#define UNIQUE_UNIQUE_CASES_H_

#include <string>
#include <vector>

struct UniqueCase {
  std::string input;
  std::string out;
  bool ok = true;
  std::string message;  // Empty when the run succeeds.
};

// Output is exact: each range's words in list order, each followed by a
// blank, then the verdict; a blank line closes every test case, including
// one without queries.
const std::vector<UniqueCase>& FormatCases();

// The line of a range with a repeat ends with the first word, left to
// right, that equals a word before it in the range.
const std::vector<UniqueCase>& RepeatRuleCases();

// The empty range b = a - 1 is "OK" for any a, at both ends of the 64-bit
// range, without overflow; nothing else outside the list is.
const std::vector<UniqueCase>& EmptyRangeCases();

// Every kind of bad input: what was answered before it stays in the output,
// and the message gives the line and what was expected.
const std::vector<UniqueCase>& BadInputCases();

// Headers that claim more than the input holds fail at the end of the
// input, in memory that follows what was read.
const std::vector<UniqueCase>& ClaimCases();

// Exactly the six bytes blank, tab, line feed, vertical tab, form feed and
// carriage return separate tokens; only line feeds count as lines.
const std::vector<UniqueCase>& WhitespaceCases();

// Any other byte belongs to a word, and a word has no length limit.
const std::vector<UniqueCase>& WordByteCases();

#endif  // UNIQUE_UNIQUE_CASES_H_
