// WordList: one test case's words, stored for echoing ranges and indexing
// repeats.
//
// The words lie back to back in one buffer, each followed by one blank, so
// that the echo of any range is a single contiguous piece of it; 64 more
// blanks follow the last word, so that a short echo may be copied as one
// block of fixed size. Beside the bytes, entry i holds the offset of word i
// (`start`) and, once the repeat index is built, the first repeat from word
// i on (`first_repeat`, unique/repeat_index.h); entry n holds the end of the
// last word's blank.
//
// Offsets and positions are 32-bit while they fit, which halves the memory
// and the cache misses of the index; a list whose words read so far outgrow
// them (past 4 GiB of words) is widened to 64 bits in place while it is
// read, whatever n claims. wide() tells which, and Entries<Index>() gives
// the entries in that width.
//
// Read takes its words straight from the Reader's input block, a block at a
// time. It requires an empty list (Clear) and fills it with exactly n words,
// or fails: at the end of the input or on a read error (the Reader then
// describes the failure), or when memory runs out. Storage follows what is
// read, never what n claims.
#ifndef UNIQUE_WORD_LIST_H_
#define UNIQUE_WORD_LIST_H_

#include <cstddef>
#include <cstdint>

#include "common/buffer.h"
#include "common/reader.h"
#include "common/simd.h"

template <typename Index>
struct Entry {
  Index start;
  // Once BuildRepeatIndex has run, the first position e > i whose word
  // equals one in [i, e), or kNoRepeat<Index>; while the index is built it
  // keeps its working values here.
  Index first_repeat;
};

class WordList {
 public:
  // The blanks after the last word.
  static constexpr size_t kTail = 64;
  // Lists whose bytes or words reach this count are widened: below it every
  // offset and every position fits in 32 bits and stays below kNoRepeat
  // (unique/repeat_index.h), the largest value.
  static constexpr uint64_t kNarrowLimit = UINT32_MAX - 1;

  enum class ReadStatus { kDone, kInputEnded, kOutOfMemory };

  ReadStatus Read(Reader& in, uint64_t n);

  // Forgets the words, releasing storage beyond a small reserve.
  void Clear();

  // The words read: all n after a successful Read, else those read before
  // it failed.
  size_t size() const { return count_; }
  bool wide() const { return wide_; }
  const char* bytes() const { return static_cast<const char*>(bytes_.data()); }

  template <typename Index>
  Entry<Index>* Entries() {
    return static_cast<Entry<Index>*>(entries_.data());
  }
  template <typename Index>
  const Entry<Index>* Entries() const {
    return static_cast<const Entry<Index>*>(entries_.data());
  }

  // Tests lower the narrow limit to widen small lists.
  void set_narrow_limit(uint64_t limit) { narrow_limit_ = limit; }

 private:
  // Whether a list of `bytes` bytes needs 64-bit offsets. Its words need
  // them no sooner: each takes two bytes at least, its own and its blank.
  bool Outgrows(uint64_t bytes) const { return bytes >= narrow_limit_; }
  template <typename Index>
  ReadStatus ReadAs(Reader& in, uint64_t n, bool* widen);
  bool Widen();

  Buffer bytes_;
  Buffer entries_;
  size_t size_ = 0;   // Bytes used, blanks included.
  size_t count_ = 0;  // Words begun.
  bool in_word_ = false;
  bool wide_ = false;
  uint64_t narrow_limit_ = kNarrowLimit;
};

// The scanning behind WordList::Read, declared so that tests can check each
// version against the other. It consumes s[0, size): a word begun by an
// earlier call continues at s[0] when `*in_word`; then at most `wanted` new
// words are begun, and copying stops at the first whitespace byte after the
// last of them. Each word's bytes go to `out`, followed by one blank once the
// whitespace after it is seen (and consumed); the offset of each new word
// (`base` plus its place in `out`) goes to starts[0], starts[1], ... . `out`
// has room for size + 16 bytes. Returns the bytes consumed, written and
// begun.
struct WordScan {
  size_t used;
  size_t written;
  size_t begun;
};

template <typename Index>
using ScanWordsFn = WordScan (*)(const unsigned char* s, size_t size, char* out,
                                 Index base, Entry<Index>* starts,
                                 size_t wanted, bool* in_word);

// The versions of the scan, fastest first (common/simd.h), for 32-bit and
// 64-bit offsets: Scalar, a byte at a time, and Sse2, Avx2 and Neon, which
// take blocks of 16, 32 and 64 bytes whole where their separators are single
// bytes and copy a word's bytes 16 at a time.
template <typename Index>
VersionList<ScanWordsFn<Index>> ScanWordsVersions();

#endif  // UNIQUE_WORD_LIST_H_
