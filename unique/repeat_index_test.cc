#include "unique/repeat_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/reader.h"
#include "unique/unique_seam.h"
#include "unique/word_list.h"

namespace {

// The index as its definition reads: for each start a, the first position
// e > a whose word occurs in [a, e), or none (UINT64_MAX). Walking from the
// end, that is the least next occurrence of any word from a on.
std::vector<uint64_t> IndexByDefinition(const std::vector<std::string>& words) {
  std::vector<uint64_t> first_repeat(words.size());
  std::unordered_map<std::string, size_t> seen;
  uint64_t nearest = UINT64_MAX;
  for (size_t i = words.size(); i-- > 0;) {
    const auto [at, fresh] = seen.try_emplace(words[i], i);
    if (!fresh) {
      nearest = std::min<uint64_t>(nearest, at->second);
      at->second = i;
    }
    first_repeat[i] = nearest;
  }
  return first_repeat;
}

// The index BuildRepeatIndex gives for `words`, read into a list of 32-bit
// offsets, or of 64-bit ones when `wide`, and its report.
std::vector<uint64_t> BuiltIndex(const std::vector<std::string>& words,
                                 IndexSeam seam, bool wide,
                                 IndexReport* report) {
  std::string input;
  for (const std::string& word : words) input += word + "\n";
  Reader in(input);
  WordList list;
  if (wide) list.set_narrow_limit(0);
  EXPECT_EQ(list.Read(in, words.size()), WordList::ReadStatus::kDone);
  IndexScratch scratch;
  EXPECT_TRUE(BuildRepeatIndex(list, RandomHashKey(), seam, &scratch));
  *report = scratch.report;
  EXPECT_EQ(report->wide, wide);
  std::vector<uint64_t> first_repeat(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    if (wide) {
      first_repeat[i] = list.Entries<uint64_t>()[i].first_repeat;
    } else {
      const uint32_t at = list.Entries<uint32_t>()[i].first_repeat;
      first_repeat[i] = at == kNoRepeat<uint32_t> ? UINT64_MAX : at;
    }
  }
  return first_repeat;
}

// `count` words drawn from `vocabulary`.
std::vector<std::string> Draw(std::mt19937_64& random,
                              const std::vector<std::string>& vocabulary,
                              size_t count) {
  std::vector<std::string> words;
  for (size_t i = 0; i < count; ++i) {
    words.push_back(vocabulary[random() % vocabulary.size()]);
  }
  return words;
}

// `count` distinct words: `prefix`, then a number, so that their lengths
// and last bytes vary.
std::vector<std::string> Numbered(const std::string& prefix, size_t count) {
  std::vector<std::string> words;
  for (size_t i = 0; i < count; ++i) {
    words.push_back(prefix + std::to_string(i * 7919 % 1000003));
  }
  return words;
}

// Whether `ways` holds `way`.
bool Holds(const std::vector<IndexWay>& ways, IndexWay way) {
  return std::find(ways.begin(), ways.end(), way) != ways.end();
}

// Every way of building the index gives the index of the definition, in
// both widths, on lists that reach each way's corners: words of every
// length about the 8- and 16-byte loads of the check, NUL and high bytes,
// long shared prefixes for the sorting, long words that short ones part
// from at each depth, many repeats of few words, none, and one word over
// and over. Through the seams the partitions take a few words and chunks
// each, tags that different words share (false links, mended), every word
// in one partition (too large, or mending past its budget), and probes
// past their budget, which a hundred thousand distinct words make even in
// partitions, as the most partitions there are then hold some twenty each.
// Each seam's reports show that some list takes each way that the seam is
// there for, and that no list takes a way the seam does not allow.
TEST(BuildRepeatIndex, EveryWayGivesTheIndexOfTheDefinition) {
  std::mt19937_64 random(2024);
  std::vector<std::string> mixed;
  for (size_t length = 1; length <= 20; ++length) {
    mixed.push_back(std::string(length, 'a'));
    mixed.push_back(std::string(length - 1, 'a') + "b");
  }
  mixed.push_back(std::string("a\0b", 3));
  mixed.push_back("\xff\xfe");
  const std::vector<std::string> prefixed = Numbered(std::string(40, 'p'), 300);
  // Two long words that share all but their last byte, beside short ones
  // that part from them one at each depth of the sorting.
  std::vector<std::string> parting = {std::string(300, 'a'),
                                      std::string(299, 'a') + "b"};
  for (size_t j = 1; j <= 30; ++j) {
    parting.push_back(std::string(8 * j + 4, 'a') + "c");
  }
  struct Shape {
    const char* name;
    std::vector<std::string> words;
  };
  const Shape shapes[] = {
      {"two equal words", {"x", "x"}},
      {"two different words", {"x", "y"}},
      {"many repeats of words of every length", Draw(random, mixed, 3000)},
      {"distinct words", Numbered("w", 2000)},
      {"one word over and over", std::vector<std::string>(1500, "same")},
      {"long shared prefixes", Draw(random, prefixed, 1000)},
      {"a thousand words of a few hundred",
       Draw(random, Numbered("v", 250), 1000)},
      {"long words beside short ones that part at each depth",
       Draw(random, parting, 200)},
      {"a hundred thousand distinct words", Numbered("d", 100000)},
  };
  // Under each seam: the ways that some shape must take, those that shapes
  // may take besides, and whether some shape must have false links mended
  // (a keyed hash makes one seldom, but may). A list of one word over and
  // over fills one partition far above its share, and is sorted; in a list
  // of distinct words every link is false, too many to mend when tags of 4
  // bits are shared, or when every tag is one. Both widths of offsets take
  // the same ways.
  struct Seam {
    IndexSeam seam;
    std::vector<IndexWay> meant;
    std::vector<IndexWay> also;
    bool mends;
  };
  const Seam seams[] = {
      {IndexSeam::kNone, {IndexWay::kOneTable}, {}, false},
      {IndexSeam::kConstantHash,
       {IndexWay::kSortedFailedTwice},
       {IndexWay::kOneTable},
       false},
      {IndexSeam::kCollidingHomes,
       {IndexWay::kSortedProbesSpent},
       {IndexWay::kOneTable},
       false},
      {IndexSeam::kPartitioned,
       {IndexWay::kPartitions},
       {IndexWay::kSortedCrowded},
       false},
      {IndexSeam::kPartitioned | IndexSeam::kShortTags,
       {IndexWay::kPartitions},
       {IndexWay::kSortedCrowded, IndexWay::kSortedFailedTwice},
       true},
      {IndexSeam::kPartitioned | IndexSeam::kConstantHash,
       {IndexWay::kPartitions, IndexWay::kSortedCrowded,
        IndexWay::kSortedFailedTwice},
       {},
       true},
      {IndexSeam::kPartitioned | IndexSeam::kCollidingHomes,
       {IndexWay::kPartitions, IndexWay::kSortedProbesSpent},
       {IndexWay::kSortedCrowded},
       false},
  };
  std::vector<std::vector<uint64_t>> expected;
  for (const Shape& shape : shapes) {
    expected.push_back(IndexByDefinition(shape.words));
  }
  for (const Seam& seam : seams) {
    for (const bool wide : {false, true}) {
      const std::string setting =
          "seam " + std::to_string(static_cast<unsigned>(seam.seam)) +
          (wide ? ", 64-bit" : ", 32-bit");
      std::vector<IndexWay> taken;
      bool mended = false;
      for (size_t s = 0; s < std::size(shapes); ++s) {
        SCOPED_TRACE(std::string(shapes[s].name) + ", " + setting);
        IndexReport report;
        EXPECT_EQ(BuiltIndex(shapes[s].words, seam.seam, wide, &report),
                  expected[s]);
        EXPECT_TRUE(Holds(seam.meant, report.way) ||
                    Holds(seam.also, report.way))
            << Described(report);
        taken.push_back(report.way);
        mended |=
            report.way == IndexWay::kPartitions && report.mending_charge > 0;
      }
      SCOPED_TRACE(setting);
      for (const IndexWay way : seam.meant) {
        EXPECT_TRUE(Holds(taken, way)) << Described({way, wide});
      }
      EXPECT_TRUE(mended || !seam.mends) << "no false link was mended";
    }
  }
}

// Lists long enough to be linked by partitions of their full size, with
// many chunks each, and repeats near and far: one whose distinct words
// outgrow at once the table tried first, one whose words are few enough
// for it, and one whose distinct words outgrow it only at the list's
// start, after the table has linked most of it. A list with 64-bit offsets
// is linked the same way: its records' tags are its whole hashes, whose top
// bits chose their partition, and which once gave every tag of a partition
// its home in one stretch of the partition's table, so that its probes ran
// past their budget and the list was sorted instead.
TEST(BuildRepeatIndex, LongListsAreLinkedByPartitionsOrOneTable) {
  std::mt19937_64 random(77);
  std::vector<std::string> late = Numbered("d", 300000);
  const std::vector<std::string> few =
      Draw(random, Numbered("f", 1000), 800000);
  late.insert(late.end(), few.begin(), few.end());
  struct List {
    std::vector<std::string> words;
    IndexWay way;
  };
  const List lists[] = {
      {Draw(random, Numbered("w", 400000), 1100000), IndexWay::kPartitions},
      {Draw(random, Numbered("w", 1000), 1100000), IndexWay::kOneTable},
      {late, IndexWay::kPartitions},
  };
  for (const List& list : lists) {
    const std::vector<uint64_t> expected = IndexByDefinition(list.words);
    for (const bool wide : {false, true}) {
      SCOPED_TRACE(list.words.front() + (wide ? ", 64-bit" : ", 32-bit"));
      IndexReport report;
      EXPECT_EQ(BuiltIndex(list.words, IndexSeam::kNone, wide, &report),
                expected);
      EXPECT_EQ(Described(report), Described({list.way, wide}));
    }
  }
}

}  // namespace
