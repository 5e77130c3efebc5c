#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/buffer.h"
#include "common/reader.h"
#include "common/test_support.h"
#include "common/writer.h"
#include "unique/repeat_index.h"
#include "unique/small_cases.h"
#include "unique/unique_cases.h"
#include "unique/unique_seam.h"
#include "unique/word_list.h"

namespace {

using namespace std::string_literals;

struct Outcome {
  bool ok = false;
  std::string out;
  std::string err;
};

// Every way the work can go: the hash as a run uses it, the hash made to
// fail in each of the two ways that send the index to sorting, and offsets
// of 64 bits from the start, from a few hundred bytes on (with the index
// sorted, and, through small reads, in the middle of a list), and from the
// middle of a list whose entries are mappings already; then the linking by
// partitions of long lists, with tags that different words share, in both
// widths, and with each way of failing. Each must give the same run.
//
// The first is the program's own setting. Every other leaves every test
// case to the general path, since the small-case path builds neither an
// index nor a word list, and would keep the small test cases of the tables
// from the ways under test. Each config names the ways that its indexes may
// take (`ways`), besides "no links" for a list of fewer than two words,
// which every run in it is checked against, and the ways that it takes on
// the two lists of EachConfigTakesTheWaysItIsThereFor (`meant`), which
// reach the ways it is there for.
struct Config {
  const char* name;
  UniqueOptions options;
  std::vector<IndexWay> ways;
  const char* meant;
};

UniqueOptions With(IndexSeam seam,
                   uint64_t narrow_limit = WordList::kNarrowLimit) {
  UniqueOptions options;
  options.seam = seam;
  options.narrow_limit = narrow_limit;
  options.small_cases = nullptr;
  return options;
}

// A config that is there to sort may take one table for lists that do not
// reach its fallback: a single distinct word, whose links pass the check
// under one hash for all, or words too few for colliding homes to probe
// past their budget. One that links by partitions may sort where one word
// fills a partition far above its share, and, with short tags or one tag
// for all, where mending false links costs more than its budget.
const Config kConfigs[] = {
    {"keyed hash",
     UniqueOptions(),
     {IndexWay::kOneTable},
     "one table; one table"},
    {"constant hash",
     With(IndexSeam::kConstantHash),
     {IndexWay::kOneTable, IndexWay::kSortedFailedTwice},
     "sorted, links failed twice; sorted, links failed twice"},
    {"colliding homes",
     With(IndexSeam::kCollidingHomes),
     {IndexWay::kOneTable, IndexWay::kSortedProbesSpent},
     "sorted, probes past their budget; sorted, probes past their budget"},
    {"64-bit offsets",
     With(IndexSeam::kNone, 0),
     {IndexWay::kOneTable},
     "one table, 64-bit; one table, 64-bit"},
    {"64-bit offsets past 300 bytes, sorted",
     With(IndexSeam::kConstantHash, 300),
     {IndexWay::kOneTable, IndexWay::kSortedFailedTwice},
     "sorted, links failed twice, 64-bit; sorted, links failed twice, "
     "64-bit"},
    // Its lists widen from 2 MiB of bytes on, which the test of a list past
    // the mapping size checks.
    {"64-bit offsets once the entries are mapped",
     With(IndexSeam::kNone, 2 * Buffer::kMapFrom),
     {IndexWay::kOneTable},
     "one table; one table"},
    {"partitioned",
     With(IndexSeam::kPartitioned),
     {IndexWay::kPartitions, IndexWay::kSortedCrowded},
     "partitions; partitions"},
    {"partitioned, short tags",
     With(IndexSeam::kPartitioned | IndexSeam::kShortTags),
     {IndexWay::kPartitions, IndexWay::kSortedCrowded,
      IndexWay::kSortedFailedTwice},
     "partitions; sorted, links failed twice"},
    {"partitioned, short tags, 64-bit offsets",
     With(IndexSeam::kPartitioned | IndexSeam::kShortTags, 0),
     {IndexWay::kPartitions, IndexWay::kSortedCrowded,
      IndexWay::kSortedFailedTwice},
     "partitions, 64-bit; sorted, links failed twice, 64-bit"},
    {"partitioned, constant hash",
     With(IndexSeam::kPartitioned | IndexSeam::kConstantHash),
     {IndexWay::kPartitions, IndexWay::kSortedCrowded,
      IndexWay::kSortedFailedTwice},
     "sorted, a partition past its share; sorted, a partition past its "
     "share"},
    {"partitioned, colliding homes",
     With(IndexSeam::kPartitioned | IndexSeam::kCollidingHomes),
     {IndexWay::kPartitions, IndexWay::kSortedCrowded,
      IndexWay::kSortedProbesSpent},
     "partitions; sorted, probes past their budget"},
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

// A run must give the expected one whole: whether it succeeds, its output
// and its message.
void ExpectSameRun(const Outcome& got, const Outcome& expected) {
  EXPECT_EQ(got.ok, expected.ok);
  EXPECT_EQ(got.out, expected.out);
  EXPECT_EQ(got.err, expected.err);
}

// The run that a row of the shared table gives.
Outcome RunOf(const UniqueCase& c) { return {c.ok, c.out, c.message}; }

// Runs `in` in `config`, with the report of each index built in
// `*reports`, and checks that each took one of the config's ways, in the
// width that its offsets allow.
Outcome RunInConfig(Reader& in, const Config& config,
                    std::vector<IndexReport>* reports) {
  UniqueOptions options = config.options;
  reports->clear();
  options.reports = reports;
  const Outcome result = RunOn(in, options);
  const uint64_t limit = config.options.narrow_limit;
  for (const IndexReport& report : *reports) {
    EXPECT_TRUE(report.way == IndexWay::kNoLinks ||
                std::find(config.ways.begin(), config.ways.end(), report.way) !=
                    config.ways.end())
        << config.name << ": " << Described(report);
    if (limit == 0 || limit == WordList::kNarrowLimit) {
      EXPECT_EQ(report.wide, limit == 0) << config.name;
    }
  }
  return result;
}

Outcome RunInConfig(const std::string& input, const Config& config,
                    std::vector<IndexReport>* reports) {
  Reader in(input);
  return RunInConfig(in, config, reports);
}

// Runs each case in every config; each must give the case's run.
void ExpectInEveryConfig(const std::vector<UniqueCase>& cases) {
  std::vector<IndexReport> reports;
  for (const Config& config : kConfigs) {
    for (const UniqueCase& c : cases) {
      SCOPED_TRACE(std::string(config.name) + ": " + c.input.substr(0, 200));
      ExpectSameRun(RunInConfig(c.input, config, &reports), RunOf(c));
    }
  }
}

TEST(RunUniqueTest, Format) { ExpectInEveryConfig(FormatCases()); }
TEST(RunUniqueTest, RepeatRule) { ExpectInEveryConfig(RepeatRuleCases()); }
TEST(RunUniqueTest, EmptyRangesAndBoundsNeverOverflow) {
  ExpectInEveryConfig(EmptyRangeCases());
}
TEST(RunUniqueTest, BadInputGivesTheLineAndWhatWasExpected) {
  ExpectInEveryConfig(BadInputCases());
}
TEST(RunUniqueTest, HeadersClaimingMoreThanTheInputHoldsFailAtOnce) {
  ExpectInEveryConfig(ClaimCases());
}
TEST(RunUniqueTest, TheSixWhitespaceBytesSeparate) {
  ExpectInEveryConfig(WhitespaceCases());
}
TEST(RunUniqueTest, AnyOtherByteBelongsToAWord) {
  ExpectInEveryConfig(WordByteCases());
}

// Appends to `c` one test case of n words drawn from `vocab`, and `queries`
// queries over them of at most `longest` words, one in eight of them empty,
// with the output a direct reading of the rule gives: each range echoed,
// then the first word of the range that equals a word before it in the
// range, or "OK".
void AddTestCase(std::mt19937_64& rng, const std::vector<std::string>& vocab,
                 int64_t n, int queries, int64_t longest, UniqueCase* c) {
  std::vector<std::string> words;
  c->input += std::to_string(n) + " " + std::to_string(queries) + "\n";
  for (int64_t i = 0; i < n; ++i) {
    words.push_back(vocab[rng() % vocab.size()]);
    c->input += words.back() + "\n";
  }
  for (int q = 0; q < queries; ++q) {
    if (n == 0 || rng() % 8 == 0) {
      const int64_t a = static_cast<int64_t>(rng() % (n + 1));
      c->input += std::to_string(a) + " " + std::to_string(a - 1) + "\n";
      c->out += "OK\n";
      continue;
    }
    const int64_t a = static_cast<int64_t>(rng() % n);
    const int64_t b =
        a + static_cast<int64_t>(rng() % std::min(n - a, longest));
    c->input += std::to_string(a) + " " + std::to_string(b) + "\n";
    std::unordered_set<std::string> seen;
    std::string verdict = "OK";
    for (int64_t j = a; j <= b; ++j) {
      c->out += words[j] + " ";
      if (verdict == "OK" && !seen.insert(words[j]).second) verdict = words[j];
    }
    c->out += verdict + "\n";
  }
  c->out += "\n";
}

// Test cases of up to `max_words` words each, and the end marker.
UniqueCase RandomCases(std::mt19937_64& rng,
                       const std::vector<std::string>& vocab, int cases,
                       int max_words, int queries) {
  UniqueCase c;
  for (int t = 0; t < cases; ++t) {
    AddTestCase(rng, vocab, static_cast<int64_t>(rng() % (max_words + 1)),
                queries, max_words, &c);
  }
  c.input += "0 0\n";
  return c;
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
  ExpectInEveryConfig({RandomCases(rng, vocab, 300, 12, 20)});
}

// A vocabulary of thousands of words, "w" and a number.
std::vector<std::string> NumberedWords(int count) {
  std::vector<std::string> vocab;
  for (int i = 0; i < count; ++i) {
    vocab.push_back("w" + std::to_string(i * 7919));
  }
  return vocab;
}

// Lists of thousands of words over a large vocabulary fill the hash table
// well past its first size, with long probe runs.
TEST(RunUniqueTest, MatchesTheRuleOnLongLists) {
  std::mt19937_64 rng(777);
  ExpectInEveryConfig({RandomCases(rng, NumberedWords(3000), 4, 4000, 200)});
}

// A list whose entries and hash table both pass the size from which a
// Buffer is a mapping of its own: they grow from malloc to a mapping and
// then by mremap, and in one config the entries are widened to 64 bits once
// mapped. The queries are short and long, so that both ways of writing an
// answer meet the mapped list.
TEST(RunUniqueTest, MatchesTheRuleOnAListPastTheMappingSize) {
  std::mt19937_64 rng(31);
  // Words of 8 bytes, 9 with their blank: the list's bytes cross the limit
  // of 2 * kMapFrom, with its entries past kMapFrom by then.
  std::vector<std::string> vocab;
  for (int i = 0; i < 5000; ++i) {
    vocab.push_back("w" + std::to_string(1000000 + i * 1789));
  }
  const size_t n = 2 * Buffer::kMapFrom / 9 + 10000;
  ASSERT_GT(n * 9, 2 * Buffer::kMapFrom);
  ASSERT_GT(2 * Buffer::kMapFrom / 9 * sizeof(Entry<uint32_t>),
            Buffer::kMapFrom);
  ASSERT_GT(HashTableBytes(n, false), Buffer::kMapFrom);
  UniqueCase c;
  AddTestCase(rng, vocab, static_cast<int64_t>(n), 2000, 300, &c);
  c.input += "0 0\n";
  ExpectInEveryConfig({c});
  // The list's bytes pass the narrow limits that the configs set partway:
  // each such config has widened it.
  for (const Config& config : kConfigs) {
    const uint64_t limit = config.options.narrow_limit;
    if (limit == 0 || limit == WordList::kNarrowLimit) continue;
    SCOPED_TRACE(config.name);
    std::vector<IndexReport> reports;
    RunInConfig(c.input, config, &reports);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].wide);
  }
}

// Each config takes the ways it is there for (Config::meant) on two lists
// that reach them. The first holds 16 copies each of 1024 words, so that
// the seam's partitions, of 16 words, hold a word or two each: short tags
// make a few dozen false links there, which mending affords, and no other
// config makes any, while colliding homes in one table probe past every
// word before them. The second holds 100000 distinct words, more than the
// most partitions there are hold at 16 words each: colliding homes probe
// past their budget in partitions too, and short tags make more false
// links than mending affords. Every config gives the run of the program's
// own setting.
TEST(RunUniqueTest, EachConfigTakesTheWaysItIsThereFor) {
  std::mt19937_64 rng(5);
  std::vector<std::string> copies;
  for (const std::string& word : NumberedWords(1024)) {
    copies.insert(copies.end(), 16, word);
  }
  std::shuffle(copies.begin(), copies.end(), rng);
  std::vector<std::string> distinct = NumberedWords(100000);
  std::string input;
  for (const std::vector<std::string>* words : {&copies, &distinct}) {
    input += std::to_string(words->size()) + " 1\n";
    for (const std::string& word : *words) input += word + " ";
    input += "\n0 " + std::to_string(words->size() - 1) + "\n";
  }
  input += "0 0\n";
  const Outcome expected = RunOn(input);
  std::vector<IndexReport> reports;
  for (const Config& config : kConfigs) {
    SCOPED_TRACE(config.name);
    ExpectSameRun(RunInConfig(input, config, &reports), expected);
    std::string ways;
    for (const IndexReport& report : reports) {
      ways += (ways.empty() ? "" : "; ") + Described(report);
    }
    EXPECT_EQ(ways, config.meant);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0].mending_charge > 0,
              Has(config.options.seam, IndexSeam::kShortTags));
  }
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
  SKIP_WITHOUT_ADDRESS_CAP();
  constexpr size_t kWords = 4000000;
  // The last words distinct, too many for the table that a list of few
  // holds, so that the list is linked by partitions.
  constexpr size_t kDistinct = 300000;
  std::string input = "4000000 1\n" + Repeat("w ", kWords - kDistinct);
  for (size_t i = 0; i < kDistinct; ++i) {
    input += std::to_string(100000 + i) + " ";
  }
  // The list's bytes may have grown to twice what they hold. Half the
  // entries do not fit the first cap; the whole list fits the second, with
  // a quarter of its table to spare for the rest of the process, but the
  // whole table does not.
  const size_t bytes = 2 * (2 * (kWords - kDistinct) + 7 * kDistinct);
  const size_t entries = kWords * sizeof(Entry<uint32_t>);
  const size_t table = HashTableBytes(kWords, false);
  EXPECT_EXIT(RunWithRoom(input, entries / 2), ::testing::ExitedWithCode(0),
              "^line [12]: expected word [0-9]+ of 4000000, found out of "
              "memory$");
  EXPECT_EXIT(RunWithRoom(input, bytes + entries + table / 4),
              ::testing::ExitedWithCode(0),
              "^line 2: expected room to index the 4000000 words, found out "
              "of memory$");
}

// Every version of the small-case path gives the run of the general path,
// its twin, on every row of the tables and on many small test cases, with
// blanks after them so that the path looks at them all, and read through a
// descriptor in blocks of a few hundred bytes, so that test cases straddle
// the places where it stops.
TEST(RunUniqueTest, EverySmallCaseVersionGivesTheGeneralPathsRun) {
  std::mt19937_64 rng(2024);
  std::vector<UniqueCase> inputs;
  for (const auto* table : {&FormatCases(), &RepeatRuleCases(),
                            &EmptyRangeCases(), &BadInputCases(), &ClaimCases(),
                            &WhitespaceCases(), &WordByteCases()}) {
    inputs.insert(inputs.end(), table->begin(), table->end());
  }
  const std::vector<std::string> vocab = {"a",
                                          "b",
                                          "ab",
                                          "A",
                                          "a\0"s,
                                          "\xff",
                                          "fifteen-bytes-w",
                                          "fifteen-bytes-x",
                                          "sixteen-bytes-ww"};
  inputs.push_back(RandomCases(rng, vocab, 400, 6, 6));
  inputs.push_back(RandomCases(rng, vocab, 100, 17, 17));
  UniqueOptions general;
  general.small_cases = nullptr;
  for (UniqueCase& c : inputs) c.input += std::string(256, ' ');
  for (const auto& version : Runnable(kTakeSmallCasesVersions)) {
    UniqueOptions small;
    small.small_cases = version.fn;
    for (const UniqueCase& c : inputs) {
      SCOPED_TRACE(std::string(version.name) + ": " + c.input.substr(0, 200));
      ExpectSameRun(RunOn(c.input, small), RunOn(c.input, general));
    }
    for (size_t block : {150, 333}) {
      SCOPED_TRACE(std::string(version.name) + ": blocks of " +
                   std::to_string(block));
      InputFile file(inputs.back().input);
      Reader in(file.fd(), nullptr, block);
      ExpectSameRun(RunOn(in, small), RunOn(inputs.back().input, general));
    }
  }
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
  const UniqueCase c = RandomCases(rng, vocab, 20, 10, 8);
  InputFile file(c.input);
  std::vector<IndexReport> reports;
  for (const Config& config : kConfigs) {
    SCOPED_TRACE(config.name);
    lseek(file.fd(), 0, SEEK_SET);
    Reader in(file.fd(), nullptr, 3);
    Outcome result = RunInConfig(in, config, &reports);
    ASSERT_TRUE(result.ok) << result.err;
    EXPECT_EQ(result.out, c.out);
  }
}

}  // namespace
