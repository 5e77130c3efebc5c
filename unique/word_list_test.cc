#include "unique/word_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/test_support.h"

namespace {

// Random bytes in which whitespace runs of every kind, and of every length
// up to `longest_run`, cut words of every length, some longer than a block
// of 32.
std::string RandomText(std::mt19937& random, size_t size, size_t longest_run) {
  std::string text;
  while (text.size() < size) {
    if (random() % 3 == 0) {
      for (size_t run = 1 + random() % longest_run; run > 0; --run) {
        text += " \t\n\v\f\r"[random() % 6];
      }
    } else {
      for (size_t length = 1 + random() % 40; length > 0; --length) {
        text += "ab\0\xff\x01!"[random() % 6];
      }
    }
  }
  text.resize(size);
  return text;
}

// What a scan must give, read from its bytes one at a time.
struct ScanRule {
  std::string out;
  std::vector<uint64_t> starts;  // From the start of `out`.
  size_t used = 0;
  bool inside = false;
};

ScanRule ReadByRule(const std::string& text, bool open, size_t wanted) {
  ScanRule rule;
  rule.inside = open;
  for (; rule.used < text.size(); ++rule.used) {
    const char c = text[rule.used];
    if (!rule.inside && rule.starts.size() == wanted) break;
    if (IsWhitespaceByte(c)) {
      if (rule.inside) rule.out += ' ';
      rule.inside = false;
    } else {
      if (!rule.inside) rule.starts.push_back(rule.out.size());
      rule.out += c;
      rule.inside = true;
    }
  }
  return rule;
}

// Runs every version of the scan in one width, with the offsets of the
// words from `base`.
template <typename Index>
void ExpectEveryVersion(const std::string& text, bool open, size_t wanted,
                        Index base, const ScanRule& rule) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (const auto& [name, isa, scan] : Runnable(ScanWordsVersions<Index>())) {
    SCOPED_TRACE(std::string(name) + ", " + std::to_string(8 * sizeof(Index)) +
                 "-bit");
    std::vector<char> buffer(text.size() + 16);
    std::vector<Entry<Index>> entries(wanted < 200 ? wanted : 200);
    bool in_word = open;
    const WordScan got = scan(s, text.size(), buffer.data(), base,
                              entries.data(), wanted, &in_word);
    EXPECT_EQ(got.used, rule.used);
    EXPECT_EQ(in_word, rule.inside);
    ASSERT_EQ(got.begun, rule.starts.size());
    EXPECT_EQ(std::string(buffer.data(), got.written), rule.out);
    for (size_t k = 0; k < rule.starts.size(); ++k) {
      EXPECT_EQ(entries[k].start, base + rule.starts[k]) << "word " << k;
    }
  }
}

// Every version in both widths, the 64-bit offsets from past 4 GiB, against
// the rule's reading of `text`.
void ExpectEveryVersionInBothWidths(const std::string& text, bool open,
                                    size_t wanted) {
  SCOPED_TRACE("open " + std::to_string(open) + ", wanted " +
               std::to_string(wanted));
  const ScanRule rule = ReadByRule(text, open, wanted);
  ExpectEveryVersion<uint32_t>(text, open, wanted, 0, rule);
  ExpectEveryVersion<uint64_t>(text, open, wanted, uint64_t{5} << 30, rule);
}

// Every version of the scan, in both widths, against a byte-at-a-time
// reading of the rule: the words begun, their bytes and blanks, the bytes
// consumed, whether a word is left open, from either starting state and for
// any limit on the words begun. Half the texts have single separators only,
// which the versions by blocks take whole, and a limit of 40 words ends
// their blocks midway. The output buffer has exactly the room the scan may
// use, so that a sanitizer build catches any store beyond it; the 64-bit
// offsets start past 4 GiB.
TEST(ScanWords, EveryVersionFollowsTheRule) {
  std::mt19937 random(5);
  for (int trial = 0; trial < 300; ++trial) {
    const std::string text =
        RandomText(random, random() % 300, trial % 2 == 0 ? 1 : 3);
    SCOPED_TRACE("trial " + std::to_string(trial));
    for (bool open : {false, true}) {
      for (size_t wanted : {0, 1, 2, 7, 40, 1000}) {
        ExpectEveryVersionInBothWidths(text, open, wanted);
      }
    }
  }
}

// Words of one or two bytes, each followed by one whitespace byte of any
// kind: a block of 64 bytes begins 21 to 32 of them.
std::string ShortWords(std::mt19937& random, size_t count) {
  std::string text;
  for (size_t word = 0; word < count; ++word) {
    for (size_t length = 1 + random() % 2; length > 0; --length) {
      text += "ab\0\xff\x01!"[random() % 6];
    }
    text += " \t\n\v\f\r"[random() % 6];
  }
  return text;
}

// The limit on the words begun ends a scan at every place of a block of
// every width, 16 to 64 bytes, in texts of words so short that a block
// begins many, apart by single separators, which the versions by blocks
// take whole until the limit is near.
TEST(ScanWords, EveryVersionStopsAtTheLimitAnywhereInABlock) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 8; ++trial) {
    const std::string text = ShortWords(random, 200);
    SCOPED_TRACE("trial " + std::to_string(trial));
    for (bool open : {false, true}) {
      for (size_t wanted = 60; wanted <= 140; ++wanted) {
        ExpectEveryVersionInBothWidths(text, open, wanted);
      }
    }
  }
}

// What a list holds after reading: every word followed by one blank, then
// the tail of blanks, and each entry at its word.
std::string Layout(const WordList& words) {
  std::string layout;
  for (size_t i = 0; i < words.size(); ++i) {
    uint64_t start, next;
    if (words.wide()) {
      start = words.Entries<uint64_t>()[i].start;
      next = words.Entries<uint64_t>()[i + 1].start;
    } else {
      start = words.Entries<uint32_t>()[i].start;
      next = words.Entries<uint32_t>()[i + 1].start;
    }
    layout += std::string(words.bytes() + start, next - start) + "|";
  }
  return layout;
}

// A list read through blocks of every small size, with 32-bit offsets, with
// 64-bit ones, and widened in the middle (a limit of 120 bytes, which the
// list and its tail cross about a third of the way in), holds the same
// words; the reader is left on the token after the last word.
TEST(WordListRead, SameListWhateverTheBlocksAndTheWidth) {
  const std::string input =
      "alpha beta\r\n\tgamma  \v" + std::string(70, 'L') + "\fd e\n\n f 42";
  const std::string expected =
      "alpha |beta |gamma |" + std::string(70, 'L') + " |d |e |f |";
  InputFile file(input);
  for (uint64_t limit : {WordList::kNarrowLimit, uint64_t{0}, uint64_t{120}}) {
    for (size_t block = 1; block <= 9; ++block) {
      SCOPED_TRACE("limit " + std::to_string(limit) + ", block " +
                   std::to_string(block));
      lseek(file.fd(), 0, SEEK_SET);
      Reader in(file.fd(), nullptr, block);
      WordList words;
      words.set_narrow_limit(limit);
      ASSERT_EQ(words.Read(in, 7), WordList::ReadStatus::kDone);
      EXPECT_EQ(words.wide(), limit != WordList::kNarrowLimit);
      EXPECT_EQ(Layout(words), expected);
      int64_t next = 0;
      ASSERT_TRUE(in.NextInt(&next));
      EXPECT_EQ(next, 42);
      EXPECT_EQ(in.line(), 4);
    }
  }
}

// The width follows the words read, never the header: a list cut short
// after a header that claims billions of words, or more than a lowered
// limit, stays narrow, and so does a list below the limit, while the same
// words read on past the limit are widened in the middle and keep every
// word.
TEST(WordListRead, WidensOnlyForTheWordsRead) {
  using Status = WordList::ReadStatus;
  struct Case {
    const char* name;
    std::string input;
    uint64_t n;
    uint64_t limit;
    Status status;
    size_t size;
    bool wide;
    std::string layout;  // Checked when the list is read whole.
  };
  const Case cases[] = {
      {"5,000,000,000 words claimed, 2 given", "x yz", 5000000000,
       WordList::kNarrowLimit, Status::kInputEnded, 2, false, ""},
      {"500 words claimed past a limit of 300, 2 given", "x yz", 500, 300,
       Status::kInputEnded, 2, false, ""},
      {"100 bytes of words below a limit of 300", Repeat("word ", 20), 20, 300,
       Status::kDone, 20, false, Repeat("word |", 20)},
      {"300 bytes of words past a limit of 300", Repeat("word ", 60), 60, 300,
       Status::kDone, 60, true, Repeat("word |", 60)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputFile file(c.input);
    Reader in(file.fd(), nullptr, 16);
    WordList words;
    words.set_narrow_limit(c.limit);
    EXPECT_EQ(words.Read(in, c.n), c.status);
    EXPECT_EQ(words.size(), c.size);
    EXPECT_EQ(words.wide(), c.wide);
    if (c.status == Status::kDone) {
      EXPECT_EQ(Layout(words), c.layout);
    }
  }
}

// The last word may end at the end of the input, and a list cut short
// tells how many words it got.
TEST(WordListRead, EndOfInput) {
  {
    Reader in{std::string_view("x yz")};
    WordList words;
    ASSERT_EQ(words.Read(in, 2), WordList::ReadStatus::kDone);
    EXPECT_EQ(Layout(words), "x |yz |");
  }
  {
    Reader in{std::string_view("x yz \n")};
    WordList words;
    EXPECT_EQ(words.Read(in, 3), WordList::ReadStatus::kInputEnded);
    EXPECT_EQ(words.size(), 2u);
    EXPECT_EQ(in.Unexpected("word 3"),
              "line 1: expected word 3, found end of input");
  }
}

}  // namespace
