#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/reader.h"
#include "common/test_support.h"
#include "common/writer.h"
#include "unique/unique_seam.h"

namespace {

struct Outcome {
  bool ok = false;
  std::string out;
  std::string err;
};

// Every way the work can go: the hash as a run uses it, the hash made to
// fail in each of the two ways that send the index to sorting, and offsets
// of 64 bits from the start or from the middle of a list. Each must give
// the same output.
struct Config {
  const char* name;
  UniqueOptions options;
};

UniqueOptions With(IndexSeam seam,
                   uint64_t narrow_limit = WordList::kNarrowLimit) {
  UniqueOptions options;
  options.seam = seam;
  options.narrow_limit = narrow_limit;
  return options;
}

const Config kConfigs[] = {
    {"keyed hash", With(IndexSeam::kNone)},
    {"constant hash", With(IndexSeam::kConstantHash)},
    {"colliding homes", With(IndexSeam::kCollidingHomes)},
    {"64-bit offsets", With(IndexSeam::kNone, 0)},
    {"widened while read", With(IndexSeam::kConstantHash, 300)},
};

Outcome RunOn(Reader& in, const UniqueOptions& options = {}) {
  Outcome result;
  Writer out(&result.out, 64);
  result.ok = RunUniqueWith(in, out, &result.err, options);
  out.Flush();
  return result;
}

Outcome RunOn(const std::string& input, const UniqueOptions& options = {}) {
  Reader in(input);
  return RunOn(in, options);
}

// A test case written out both as input and as the output a direct reading
// of the rule gives: each range echoed, then the first word of the range
// that equals a word before it in the range, or "OK".
struct Case {
  std::string input;
  std::string expected;
};

void AddQuery(const std::vector<std::string>& words, int64_t a, int64_t b,
              Case* c) {
  c->input += std::to_string(a) + " " + std::to_string(b) + "\n";
  std::unordered_set<std::string> seen;
  std::string verdict = "OK";
  for (int64_t j = a; j <= b; ++j) {
    c->expected += words[j] + " ";
    if (verdict == "OK" && !seen.insert(words[j]).second) verdict = words[j];
  }
  c->expected += verdict + "\n";
}

Case RandomCases(std::mt19937_64& rng, const std::vector<std::string>& vocab,
                 int cases, int max_words, int queries) {
  Case c;
  for (int t = 0; t < cases; ++t) {
    int n = static_cast<int>(rng() % (max_words + 1));
    std::vector<std::string> words;
    for (int i = 0; i < n; ++i) words.push_back(vocab[rng() % vocab.size()]);
    c.input += std::to_string(n) + " " + std::to_string(queries) + "\n";
    for (const std::string& w : words) c.input += w + "\n";
    for (int q = 0; q < queries; ++q) {
      if (n == 0 || rng() % 8 == 0) {
        int64_t a = static_cast<int64_t>(rng() % (n + 1));
        AddQuery(words, a, a - 1, &c);
        continue;
      }
      int64_t a = static_cast<int64_t>(rng() % n);
      int64_t b = a + static_cast<int64_t>(rng() % (n - a));
      AddQuery(words, a, b, &c);
    }
    c.expected += "\n";
  }
  c.input += "0 0\n";
  return c;
}

// Runs the case in every config; each must give the rule's output.
void ExpectInEveryConfig(const Case& c) {
  for (const Config& config : kConfigs) {
    SCOPED_TRACE(config.name);
    Outcome result = RunOn(c.input, config.options);
    ASSERT_TRUE(result.ok) << result.err;
    EXPECT_EQ(result.out, c.expected);
  }
}

// Words that differ only by case, by a prefix, by a NUL or by a high byte
// must stay distinct.
TEST(RunUniqueTest, MatchesTheRuleOnRandomLists) {
  std::mt19937_64 rng(12345);
  std::vector<std::string> vocab = {"a",
                                    "b",
                                    "ab",
                                    "abc",
                                    "A",
                                    "ba",
                                    "aaaaaaaa",
                                    "aaaaaaaaa",
                                    "\xff",
                                    "\xfe\x80",
                                    std::string("a\0", 2),
                                    std::string("a\0b", 3)};
  Case c = RandomCases(rng, vocab, 300, 12, 20);
  ExpectInEveryConfig(c);
}

// Lists of thousands of words over a large vocabulary fill the hash table
// well past its first size, with long probe runs.
TEST(RunUniqueTest, MatchesTheRuleOnLongLists) {
  std::mt19937_64 rng(777);
  std::vector<std::string> vocab;
  for (int i = 0; i < 3000; ++i)
    vocab.push_back("w" + std::to_string(i * 7919));
  Case c = RandomCases(rng, vocab, 4, 4000, 200);
  ExpectInEveryConfig(c);
}

// Words that share long prefixes, are prefixes of one another, or hold
// bytes below the blank are what the sorting compares furthest and orders
// most carefully; equal ones among them must still be found.
TEST(RunUniqueTest, MatchesTheRuleOnWordsSharingLongPrefixes) {
  std::mt19937_64 rng(4242);
  const std::string stem(300, 'p');
  std::vector<std::string> vocab;
  for (std::string end : {"", "a", "b", "ab", "\x01", "\x1f", "!"}) {
    vocab.push_back(stem + end);
    vocab.push_back(stem.substr(0, 150) + end);
    vocab.push_back(end.empty() ? "q" : end);
  }
  Case c = RandomCases(rng, vocab, 6, 400, 100);
  ExpectInEveryConfig(c);
}

TEST(RunUniqueTest, EndsTheLineWithTheFirstWordThatRepeats) {
  struct {
    const char* input;
    const char* out;
  } cases[] = {
      {"4 1 b a b a 0 3", "b a b a b\n"},
      {"5 1 a b c b a 0 4", "a b c b a b\n"},
      {"5 1 a b c a b 0 4", "a b c a b a\n"},
      {"4 2 x y y x 0 3 1 3", "x y y x y\ny y x y\n"},
      {"4 2 x y z x 1 3 0 3", "y z x OK\nx y z x x\n"},
  };
  for (const Config& config : kConfigs) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(config.name) + ": " + c.input);
      Outcome result = RunOn(std::string(c.input) + " 0 0", config.options);
      EXPECT_TRUE(result.ok) << result.err;
      EXPECT_EQ(result.out, std::string(c.out) + "\n");
    }
  }
}

TEST(RunUniqueTest, EmptyRangesAndBoundsNeverOverflow) {
  struct {
    const char* query;
    bool ok;
    const char* err;
  } cases[] = {
      {"9223372036854775807 9223372036854775806", true, ""},
      {"-9223372036854775807 -9223372036854775808", true, ""},
      {"3000000000 2999999999", true, ""},
      {"-5 -6", true, ""},
      {"-9223372036854775808 9223372036854775807", false,
       "line 1: expected a query within the 2 words (0 <= a <= b <= 1, or b = "
       "a - 1), found -9223372036854775808 9223372036854775807"},
      {"-9223372036854775808 -9223372036854775808", false,
       "line 1: expected a query within the 2 words (0 <= a <= b <= 1, or b = "
       "a - 1), found -9223372036854775808 -9223372036854775808"},
      {"0 9223372036854775807", false,
       "line 1: expected a query within the 2 words (0 <= a <= b <= 1, or b = "
       "a - 1), found 0 9223372036854775807"},
      {"9223372036854775807 -9223372036854775808", false,
       "line 1: expected a query within the 2 words (0 <= a <= b <= 1, or b = "
       "a - 1), found 9223372036854775807 -9223372036854775808"},
  };
  for (const auto& c : cases) {
    Outcome result = RunOn(std::string("2 1 x y ") + c.query + " 0 0");
    EXPECT_EQ(result.ok, c.ok) << c.query;
    EXPECT_EQ(result.err, c.err) << c.query;
    EXPECT_EQ(result.out, c.ok ? "OK\n\n" : "") << c.query;
  }
}

TEST(RunUniqueTest, BadInputGivesTheLineAndWhatWasExpected) {
  struct {
    const char* input;
    const char* out;
    const char* err;
  } cases[] = {
      {"", "", "line 1: expected the number of words n, found end of input"},
      {"abc 1", "", "line 1: expected the number of words n, found \"abc\""},
      {"9223372036854775808 1", "",
       "line 1: expected the number of words n, found "
       "\"9223372036854775808\" (out of range)"},
      {"\n-3 1 x", "",
       "line 2: expected the number of words n (at least 0), found -3"},
      {"1 1.5 x", "",
       "line 1: expected the number of queries m, found \"1.5\""},
      {"2 1\nx", "", "line 2: expected word 2 of 2, found end of input"},
      {"1 2 x\n0 0\nz 0", "x OK\n",
       "line 3: expected the start a of query 2 of 2, found \"z\""},
      {"1 2 x\n0 0\n0\n", "x OK\n",
       "line 3: expected the end b of query 2 of 2, found end of input"},
      {"4 2 a b c d\n0 3\n2\n7", "a b c d OK\n",
       "line 3: expected a query within the 4 words (0 <= a <= b <= 3, or b = "
       "a - 1), found 2 7"},
      {"4 1 a b c d 3 1", "",
       "line 1: expected a query within the 4 words (0 <= a <= b <= 3, or b = "
       "a - 1), found 3 1"},
      {"1 1 a -1 0", "",
       "line 1: expected a query within the 1 word (0 <= a <= b <= 0, or b = "
       "a - 1), found -1 0"},
      {"0 2 0 -1 0 0", "OK\n",
       "line 1: expected an empty query (b = a - 1), as there are no words, "
       "found 0 0"},
      {"1 1 x 0 0\n", "x OK\n\n",
       "line 1: expected the number of words n, found end of input"},
  };
  for (const Config& config : kConfigs) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(config.name) + ": " + c.input);
      Outcome result = RunOn(c.input, config.options);
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.out, c.out);
      EXPECT_EQ(result.err, c.err);
    }
  }
}

// Storage must follow the words and queries actually read: reserving what
// such a header claims would fail or exhaust memory before the error.
TEST(RunUniqueTest, HeadersClaimingMoreThanTheInputHoldsFailAtOnce) {
  Outcome words = RunOn("1000000000000 1 a b c");
  EXPECT_EQ(words.err,
            "line 1: expected word 4 of 1000000000000, found end of input");
  Outcome queries = RunOn("0 100000000000000 0 -1");
  EXPECT_EQ(queries.out, "OK\n");
  EXPECT_EQ(queries.err,
            "line 1: expected the start a of query 2 of 100000000000000, found "
            "end of input");
}

// Runs `input` with the address space capped at `room` bytes beyond what
// the process holds, and exits with status 0 iff the run failed; the
// message goes to standard error.
[[noreturn]] void RunWithRoom(const std::string& input, size_t room) {
  CapAddressSpace(room);
  Outcome result = RunOn(input);
  std::fputs(result.err.c_str(), stderr);
  std::_Exit(result.ok ? 1 : 0);
}

// A list that the input holds but memory cannot is an error with a message,
// whether memory runs out while the words are read or while they are
// indexed, and never an abort.
TEST(RunUniqueTest, RunningOutOfMemoryIsAnError) {
#ifdef TOKENSIFT_SANITIZE
  GTEST_SKIP() << "the sanitizer reserves more address space than the cap";
#endif
#ifdef TOKENSIFT_EMULATED
  GTEST_SKIP() << "the emulator does not pass an address-space cap on";
#endif
  std::string input = "4000000 1\n";
  for (int i = 0; i < 4000000; ++i) input += "w ";
  // The list takes 8 MB of bytes and 32 MB of entries, its index a table
  // of 48 MB more.
  EXPECT_EXIT(RunWithRoom(input, 30 << 20), ::testing::ExitedWithCode(0),
              "^line [12]: expected word [0-9]+ of 4000000, found out of "
              "memory$");
  EXPECT_EXIT(RunWithRoom(input, 60 << 20), ::testing::ExitedWithCode(0),
              "^line 2: expected room to index the 4000000 words, found out "
              "of memory$");
}

TEST(RunUniqueTest, StopsRightAfterTheTerminator) {
  std::string input = "1 1 x 0 0 0 0 not read";
  Reader in(input);
  Outcome result = RunOn(in);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.out, "x OK\n\n");
  std::string rest;
  ASSERT_TRUE(in.AppendWord(&rest));
  EXPECT_EQ(rest, "not");
}

// Tokens and words cut by every block boundary of a descriptor read give
// the same output as the input read at once.
TEST(RunUniqueTest, SameOutputWhenTokensStraddleReads) {
  std::mt19937_64 rng(99);
  std::vector<std::string> vocab = {"alpha", "beta", "al", "alphabet",
                                    std::string(40, 'q')};
  Case c = RandomCases(rng, vocab, 20, 10, 8);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::fwrite(c.input.data(), 1, c.input.size(), file);
  std::fflush(file);
  std::rewind(file);
  for (const Config& config : kConfigs) {
    SCOPED_TRACE(config.name);
    std::rewind(file);
    Reader in(fileno(file), nullptr, 3);
    Outcome result = RunOn(in, config.options);
    ASSERT_TRUE(result.ok) << result.err;
    EXPECT_EQ(result.out, c.expected);
  }
  std::fclose(file);
}

}  // namespace
