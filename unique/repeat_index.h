// The repeat index: for every start position a of a word list, the first
// position e > a whose word equals a word in [a, e), or none. A range [a, b]
// then holds a repeat iff that position is at most b, and the word there is
// the first of the range, left to right, that equals a word before it.
//
// BuildRepeatIndex fills entry i's `first_repeat` with that position for
// every word i, or for none with kNoRepeat<Index>, which lies past every
// position, so that one comparison with b tells both cases. It finds each
// word's next occurrence by hashing and then takes a running minimum from
// the end. A list of fewer than 2^20 words is linked through one table. A
// longer one is too, while its distinct words fit a table that the cache
// holds; with more, whose table would outgrow the caches and cost a cache
// miss a word, it is dealt by hash into partitions that each fit a small
// table, so that only the check below reads memory at random. Its cost is
// bounded whatever the words are, including words chosen against the hash:
//
//   - The hash is keyed from the system's random source once per run
//     (RandomHashKey), so its collisions cannot be planned.
//   - Linking words by hash costs O(B + n) for n words of B bytes: the
//     probes of the table are counted, and past a budget proportional to n
//     the hash is given up. Every link is then checked byte for byte, which
//     costs O(B), so a collision can make the index slower, never wrong;
//     in partitions, a false link is mended from the words that share its
//     tag, each step charged the bytes it compares, within a budget
//     proportional to B + n.
//   - A test case whose hash gave up, or whose links failed the check twice
//     (with a second key), is indexed by sorting its words instead: a radix
//     sort of their positions on keys of 4 bytes of their words, where a
//     position is sorted again only for each 4 bytes its word shares with
//     another, so that it costs O(B + n) whatever the words.
//
// So building the index costs O(B + n) whatever the words. Memory beyond
// the words and their entries, released when the index is built, is 10
// bytes per word while offsets are 32-bit: a table of 1.25 slots of 8
// bytes per word, or for a list linked by partitions a record of 8 bytes
// per word, a page per partition and a table for one partition. The
// sorting, when it runs, takes 12 bytes per word instead (24 with 64-bit
// offsets). Returns false only when that memory cannot be had, with
// nothing of the index trusted. Else it leaves in the scratch a report of
// the way it took (IndexReport, below).
#ifndef UNIQUE_REPEAT_INDEX_H_
#define UNIQUE_REPEAT_INDEX_H_

#include <cstdint>
#include <limits>

#include "common/buffer.h"
#include "unique/word_list.h"

template <typename Index>
inline constexpr Index kNoRepeat = std::numeric_limits<Index>::max();

struct HashKey {
  uint64_t k0;
  uint64_t k1;
};

// A key from getrandom(2) where the system has it, else from the clock,
// the process and the address space; it never fails. Nothing the programs
// write depends on it.
HashKey RandomHashKey();

// A seam for tests, which degrades the hash so that the fallbacks run on
// any input; its flags combine. kConstantHash gives every word the same
// hash: in a list of two distinct words or more, links fail their check
// with both keys and the index is built by sorting. kCollidingHomes sends
// every word to the same slot of the table, as words chosen against the
// hash would: each lookup then probes past every distinct word before it,
// until the budget runs out and the index is built by sorting.
// kPartitioned links lists of any size by partitions of a few words each,
// the way of long lists, and kShortTags gives their records tags of 4
// bits, so that different words share them and their false links are
// mended.
enum class IndexSeam : unsigned {
  kNone = 0,
  kConstantHash = 1,
  kCollidingHomes = 2,
  kPartitioned = 4,
  kShortTags = 8,
};
constexpr IndexSeam operator|(IndexSeam a, IndexSeam b) {
  return static_cast<IndexSeam>(static_cast<unsigned>(a) |
                                static_cast<unsigned>(b));
}
constexpr bool Has(IndexSeam seam, IndexSeam flag) {
  return (static_cast<unsigned>(seam) & static_cast<unsigned>(flag)) != 0;
}

// How an index was built, which the tests ask so as to prove that each
// seam sends the index the way it is meant to. Telling it costs the program
// a store or two per test case, each where a way is taken and none in a
// loop.
enum class IndexWay : unsigned char {
  // The list has fewer than two words, and nothing to link.
  kNoLinks,
  // Linked through one table, every link checked byte for byte.
  kOneTable,
  // Linked by partitions, false links mended.
  kPartitions,
  // Sorted, as the hash was given up when its probes went past their
  // budget.
  kSortedProbesSpent,
  // Sorted, as the hash was given up when a partition grew far above its
  // share.
  kSortedCrowded,
  // Sorted, as the links failed their check with both keys: in one table
  // a false link, in partitions one that mending could not afford.
  kSortedFailedTwice,
};

struct IndexReport {
  IndexWay way = IndexWay::kNoLinks;
  // Whether the list's offsets, and so the index's, are 64-bit.
  bool wide = false;
  // What mending the false links of the partitions that linked the list was
  // charged: for each step, its word's bytes and 32 more. It is 0 when no
  // link was false, or when `way` is not kPartitions.
  uint64_t mending_charge = 0;
};

// Storage the index reuses from one test case to the next: the table of
// the hash, or the partitions' lists and one partition's table; and the
// partitions' records, or the sorting's room. Beside them, the report of
// the last index built.
struct IndexScratch {
  Buffer table;
  Buffer records;
  IndexReport report;
  void Trim() {
    table.Trim();
    records.Trim();
  }
};

bool BuildRepeatIndex(WordList& words, const HashKey& key, IndexSeam seam,
                      IndexScratch* scratch);

#endif  // UNIQUE_REPEAT_INDEX_H_
