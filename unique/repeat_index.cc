#include "unique/repeat_index.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "unique/multiply.h"
#include "unique/unique_seam.h"

#if defined(TOKENSIFT_HAVE_GETRANDOM)
#include <sys/random.h>
#endif

namespace {

// The high 64 bits of a * b, and the two halves of the product folded
// together.
inline uint64_t MulHigh(uint64_t a, uint64_t b) { return Multiply(a, b).high; }
inline uint64_t Fold(uint64_t a, uint64_t b) {
  const Product product = Multiply(a, b);
  return product.low ^ product.high;
}

inline uint64_t Load64(const char* p) {
  uint64_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// The first `size` bytes, fewer than it holds, of a load of a Word, in the
// host's byte order.
template <typename Word>
inline Word FirstBytes(Word word, size_t size) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return size == 0 ? 0 : word & ~Word{0} << (8 * (sizeof(Word) - size));
#else
  return word & ((Word{1} << (8 * size)) - 1);
#endif
}

constexpr uint64_t kP0 = 0xa0761d6478bd642f;
constexpr uint64_t kP1 = 0xe7037ed1a0b428db;
constexpr uint64_t kP2 = 0x8ebc6af09c88c6e3;

uint64_t SplitMix(uint64_t* state) {
  uint64_t z = (*state += 0x9e3779b97f4a7c15);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
  z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
  return z ^ (z >> 31);
}

// The hash of a word of `size` bytes at p, under `key`. Every word of a
// list is hashed inside the loop that links them, which it is inlined into.
__attribute__((always_inline)) inline uint64_t HashWord(const char* p,
                                                        size_t size,
                                                        const HashKey& key) {
  uint64_t seed = key.k0 ^ (size * kP0);
  uint64_t a, b;
  if (size <= 8) {
    // A word is followed by at least its blank and the list's tail of
    // blanks, so 8 bytes can be loaded from its start.
    a = size == 8 ? Load64(p) : FirstBytes(Load64(p), size);
    b = 0;
  } else if (size <= 16) {
    a = Load64(p);
    b = Load64(p + size - 8);
  } else {
    const char* const last = p + size - 16;
    for (; p < last; p += 16) {
      seed = Fold(Load64(p) ^ kP1 ^ key.k1, Load64(p + 8) ^ seed);
    }
    a = Load64(last);
    b = Load64(last + 8);
  }
  return Fold(Fold(a ^ key.k1 ^ kP1, b ^ seed), kP2 ^ key.k0);
}

// A second key for a second try, when the first one's links failed.
HashKey NextKey(const HashKey& key) {
  uint64_t state = key.k0 ^ Fold(key.k1, kP1);
  return {SplitMix(&state), SplitMix(&state)};
}

template <typename Index>
inline size_t Length(const Entry<Index>* e, size_t i) {
  return static_cast<size_t>(e[i + 1].start - e[i].start - 1);
}

template <typename Index>
inline uint64_t HashOf(const char* bytes, const Entry<Index>* e, size_t i,
                       const HashKey& key, IndexSeam seam) {
  if (Has(seam, IndexSeam::kConstantHash)) return kP2;
  return HashWord(bytes + e[i].start, Length(e, i), key);
}

// A table slot: 32 bits of a word's hash (the rest chose its home) and its
// position plus one, 0 marking an empty slot, so that fresh zero pages are
// an empty table.
template <typename Index>
struct Slot {
  uint32_t tag;
  Index position;
};
static_assert(sizeof(Slot<uint32_t>) == 8);

// At most four slots in five are taken: probe runs stay short, and the
// table costs 10 bytes a word while offsets are 32-bit. Most extra probes
// land in the cache line the first one fetched.
inline size_t TableSlots(size_t n) { return n + n / 4 + 16; }

template <typename Index>
size_t TableBytes(size_t n) {
  return TableSlots(n) * sizeof(Slot<Index>);
}

// How linking by hash ended: with every link checked, by giving up the
// hash when its probes ran past their budget or a partition grew far above
// its share, for want of memory, with links that failed their check, or
// with more distinct words than its table was made for.
enum class Linked { kDone, kGaveUp, kCrowded, kOutOfMemory, kFailed, kTooMany };

// Walking from the end, a table maps each distinct hash to its nearest
// occurrence so far, which is the next occurrence of the word at hand;
// entry i's `first_repeat` holds it until CheckAndClose makes it the first
// repeat. Words are hashed 16 ahead of their lookup and their slots fetched
// meanwhile, so that the cache misses of a table far larger than the cache
// overlap instead of following one another.
// Equal tags are taken as equal words here; the check that follows decides.
// The table is made for `most` distinct words (at most n), and past them
// linking stops with kTooMany.
template <typename Index>
Linked LinkByHash(const char* bytes, Entry<Index>* e, size_t n, size_t most,
                  const HashKey& key, IndexSeam seam, Buffer* buffer) {
  constexpr size_t kAhead = 16;
  if (n > SIZE_MAX / 2 / sizeof(Slot<Index>)) return Linked::kOutOfMemory;
  const size_t capacity = TableSlots(most);
  if (!buffer->Zero(TableBytes<Index>(most))) return Linked::kOutOfMemory;
  size_t distinct = 0;
  Slot<Index>* const table = static_cast<Slot<Index>*>(buffer->data());
  // Linear probing at this load makes about two extra probes per word on
  // average when every word is new; four times that and a margin for small
  // lists is far beyond what a random key ever needs.
  const uint64_t budget = 8 * static_cast<uint64_t>(n) + 1024;
  uint64_t probes = 0;

  const auto home = [&](uint64_t hash) {
    return Has(seam, IndexSeam::kCollidingHomes)
               ? 0
               : static_cast<size_t>(MulHigh(hash, capacity));
  };
  uint64_t hashes[kAhead];
  const auto prepare = [&](size_t i) {
    const uint64_t hash = HashOf(bytes, e, i, key, seam);
    hashes[i % kAhead] = hash;
    __builtin_prefetch(&table[home(hash)], 1);
  };
  for (size_t i = n; i-- > 0 && n - i <= kAhead;) prepare(i);
  for (size_t i = n; i-- > 0;) {
    const uint64_t hash = hashes[i % kAhead];
    if (i >= kAhead) prepare(i - kAhead);
    const uint32_t tag = static_cast<uint32_t>(hash);
    size_t s = home(hash);
    Index next = kNoRepeat<Index>;
    for (;;) {
      Slot<Index>& slot = table[s];
      if (slot.position == 0) {
        if (++distinct > most) return Linked::kTooMany;
        slot.tag = tag;
        slot.position = static_cast<Index>(i + 1);
        break;
      }
      if (slot.tag == tag) {
        next = static_cast<Index>(slot.position - 1);
        slot.position = static_cast<Index>(i + 1);
        break;
      }
      if (++probes > budget) return Linked::kGaveUp;
      if (++s == capacity) s = 0;
    }
    e[i].first_repeat = next;
  }
  return Linked::kDone;
}

template <typename Index>
inline bool SameWord(const char* bytes, const Entry<Index>* e, size_t i,
                     size_t j) {
  const size_t length = Length(e, i);
  return length == Length(e, j) &&
         std::memcmp(bytes + e[i].start, bytes + e[j].start, length) == 0;
}

// Turns each entry's next occurrence into the running minimum from the end.
// When kCheck, each link is first checked byte for byte, and a false one
// stops the walk with false; the entries are then half converted and must
// be linked again. The entry and then the bytes of a link's far end are
// fetched ahead, for the same reason as the table's slots.
template <bool kCheck, typename Index>
bool CheckAndClose(const char* bytes, Entry<Index>* e, size_t n) {
  constexpr size_t kAhead = 16;
  Index nearest = kNoRepeat<Index>;
  for (size_t i = n; i-- > 0;) {
    const Index next = e[i].first_repeat;
    if (kCheck) {
      if (i >= kAhead && e[i - kAhead].first_repeat != kNoRepeat<Index>) {
        __builtin_prefetch(&e[e[i - kAhead].first_repeat]);
      }
      if (i >= kAhead / 2 &&
          e[i - kAhead / 2].first_repeat != kNoRepeat<Index>) {
        __builtin_prefetch(bytes + e[e[i - kAhead / 2].first_repeat].start);
      }
      if (next != kNoRepeat<Index> && !SameWord(bytes, e, i, next))
        return false;
    }
    if (next < nearest) nearest = next;
    e[i].first_repeat = nearest;
  }
  return true;
}

// Whether the word of `length` bytes at `a`, with the blank after it, is
// also the word at `b`, which starts `room` bytes before the end of the
// list. Every word is followed by a blank, which no word holds, and the
// list by a tail of blanks, so 16 bytes can be loaded from either.
inline bool SameBytes(const char* a, const char* b, size_t length,
                      size_t room) {
  const size_t with_blank = length + 1;
  if (with_blank > room) return false;
  if (with_blank > 16) return std::memcmp(a, b, with_blank) == 0;
  const auto differ = [](uint64_t x, size_t size) {
    return (size < 8 ? FirstBytes(x, size) : x) != 0;
  };
  const uint64_t first = Load64(a) ^ Load64(b);
  if (with_blank <= 8) return !differ(first, with_blank);
  return first == 0 && !differ(Load64(a + 8) ^ Load64(b + 8), with_blank - 8);
}

// From this many words on, a list is linked by partitions: its table would
// take 10 MB and more, a good part of a cache that every core shares, and
// linking by partitions, which reads it in order, measured faster from
// about here on.
constexpr size_t kPartitionFrom = size_t{1} << 20;

// A list that long is first linked through a table made for this many
// distinct words, which the shared cache holds (2.5 MiB while offsets are
// 32-bit), as a short list is: where its words are few, as in a list of
// many repeats, that is all it takes, and partitions would only add passes
// over the list. Past them linking by partitions starts again, which at
// worst repeats the work of that one pass.
constexpr size_t kCachedDistinct = size_t{1} << 18;

// Linking by partitions, for lists whose table would not fit the caches.
//
// LinkByHash reads its table at random, a cache miss and a page walk for
// nearly every word once the table outgrows the caches. Here the words are
// first dealt, by the top bits of their hash, into partitions small enough
// for a table each that stays in the cache, as records of a tag (the low
// bits of the hash) and the word's offset, in list order within each
// partition:
//
//   1. Scatter: walking the list, each word's record goes to its partition,
//      and the partition's number into the word's `first_repeat`, which
//      holds it until Gather.
//   2. Link: walking each partition from its last record, a small table maps
//      each tag to its nearest occurrence so far; the record's tag becomes
//      the offset of that occurrence, or kNoRepeat.
//   3. Gather: walking the list from the end, each word takes the last
//      record left in its partition, which is its own, and its entry the
//      offset the record links to.
//   4. Check: walking the list from the end, each link is checked byte for
//      byte, and each entry takes the position of the nearest word linked
//      to from it or after it. That offset never grows along the walk, so
//      one cursor that only moves back finds the positions.
//
// Only the check reads memory at random, once for each word that repeats;
// everything else is read in order. The words with the same tag in a
// partition are chained in list order, and two different words among them,
// which the 32 bits of a tag and those of the partition let through about
// once in 2^(32 + bits) pairs, make a false link: it fails the check, and
// is mended there by following the chain, each step found by a binary
// search of the partition's offsets, to the first later word with the same
// bytes. Probes, and the steps of mending with the bytes they compare, are
// counted against budgets proportional to n and to B + n, and a partition
// may not grow far above its share; past any of these the hash is given
// up, as by LinkByHash, so that linking costs O(B + n) whatever the words.
//
// Records lie in chunks of one page, which the partitions take in turn as
// theirs fill, so that no count is needed beforehand: memory is the records
// and a page for each partition at most.
template <typename Index>
class PartitionLinker {
 public:
  PartitionLinker(const char* bytes, Entry<Index>* e, size_t n,
                  const HashKey& key, IndexSeam seam)
      : bytes_(bytes),
        e_(e),
        n_(n),
        key_(key),
        // The seam's ways, as masks that cost an operation or two a word.
        hash_and_(Has(seam, IndexSeam::kConstantHash) ? 0 : ~uint64_t{0}),
        hash_or_(Has(seam, IndexSeam::kConstantHash) ? kP2 : 0),
        tag_mask_(Has(seam, IndexSeam::kShortTags) ? 15 : ~uint64_t{0}),
        colliding_homes_(Has(seam, IndexSeam::kCollidingHomes)) {
    // Partitions of about 2^15 words, whose table of 512 KiB and records
    // fit the cache of a core; dealing to more than some thousand
    // partitions at once measured slower, as their chunks' lines and
    // pages outrun the caches, so there are at most 4096 of them. The seam
    // makes partitions and chunks of a few words, so that small lists have
    // many of both.
    const bool small = Has(seam, IndexSeam::kPartitioned);
    chunk_bytes_ = small ? 4 * sizeof(Record) : 4096;
    chunk_records_ = chunk_bytes_ / sizeof(Record);
    const size_t partition_words = small ? 16 : size_t{1} << 15;
    while (bits_ < 12 && (partition_words << bits_) < n_) ++bits_;
    partitions_ = size_t{1} << bits_;
  }

  Linked Run(IndexScratch* scratch) {
    if (!Allocate(scratch)) return Linked::kOutOfMemory;
    if (!Scatter()) return Linked::kCrowded;
    const Linked linked = Link();
    if (linked != Linked::kDone) return linked;
    Gather();
    return Check() ? Linked::kDone : Linked::kFailed;
  }

  // What Check charged to mending false links, once Run is done.
  uint64_t mending_charge() const { return mending_charge_; }

 private:
  struct Record {
    Index tag;
    Index start;
  };
  // A slot of a partition's table; kNoRepeat as its start marks it empty.
  struct TagSlot {
    Index tag;
    Index start;
  };

  uint64_t Hash(const char* word, size_t length, const HashKey& key) const {
    return (HashWord(word, length, key) & hash_and_) | hash_or_;
  }
  size_t PartitionOf(uint64_t hash) const {
    return static_cast<size_t>(hash >> (64 - bits_));
  }
  // A slot in [0, range) from the high bits of a tag's low 32, which a
  // tag of either width holds: a 64-bit tag is the whole hash, whose top
  // bits chose its partition and are the same for every tag in it, so that
  // homes taken from them would crowd one stretch of the table.
  static size_t Home(Index tag, size_t range) {
    return static_cast<size_t>((uint64_t{static_cast<uint32_t>(tag)} * range) >>
                               32);
  }

  bool AtChunkStart(const Record* at) const {
    return (reinterpret_cast<uintptr_t>(at) & (chunk_bytes_ - 1)) == 0;
  }
  Record* Chunk(size_t c) const { return records_ + c * chunk_records_; }
  // The records of the k-th chunk in order_, which belongs to partition p.
  size_t Fill(size_t p, size_t k) const {
    return k + 1 == past_[p] ? fill_[p] : chunk_records_;
  }

  bool Allocate(IndexScratch* scratch) {
    // Each partition may leave its last chunk part empty; one chunk more
    // lets the first be aligned wherever the storage starts.
    most_chunks_ = n_ / chunk_records_ + partitions_;
    // Under a keyed hash the partitions share the words about equally; one
    // far above its share means a hash that fails, and would take a table
    // beyond the memory promised: Scatter gives up on a partition past
    // this many chunks.
    most_chunks_of_one_ = (2 * (n_ >> bits_) + 1024) / chunk_records_ + 1;
    if (most_chunks_ >= SIZE_MAX / chunk_bytes_ - 1) return false;
    const size_t lists =
        partitions_ * (sizeof(Record*) + 4 * sizeof(uint32_t)) +
        2 * most_chunks_ * sizeof(uint32_t);
    // The table, after the lists, serves each partition in turn.
    const size_t table_at =
        (lists + alignof(TagSlot) - 1) / alignof(TagSlot) * alignof(TagSlot);
    if (!scratch->records.Grow((most_chunks_ + 1) * chunk_bytes_, 0) ||
        !scratch->table.Grow(
            table_at + Capacity(most_chunks_of_one_ * chunk_records_) *
                           sizeof(TagSlot),
            0)) {
      return false;
    }
    const uintptr_t storage =
        reinterpret_cast<uintptr_t>(scratch->records.data());
    records_ = reinterpret_cast<Record*>((storage + chunk_bytes_ - 1) &
                                         ~uintptr_t{chunk_bytes_ - 1});
    char* room = static_cast<char*>(scratch->table.data());
    table_ = reinterpret_cast<TagSlot*>(room + table_at);
    const auto take = [&room](auto** array, size_t count) {
      *array = reinterpret_cast<std::remove_pointer_t<decltype(array)>>(room);
      room += count * sizeof(**array);
    };
    take(&ends_, partitions_);
    take(&first_, partitions_);
    take(&past_, partitions_);
    take(&fill_, partitions_);
    take(&taken_, partitions_);
    take(&owner_, most_chunks_);
    take(&order_, most_chunks_);
    return true;
  }

  // The slots of the table for a partition of `size` words. Since the
  // table is in the cache and one partition's at a time, it may be twice
  // as large as the words: half as many probes go past their home.
  static size_t Capacity(size_t size) { return 2 * size + 16; }

  // Returns false when a partition grows far above its share.
  bool Scatter() {
    for (size_t p = 0; p < partitions_; ++p) {
      ends_[p] = nullptr;
      past_[p] = 0;
    }
    size_t chunks = 0;
    const HashKey key = key_;
    const uint64_t tag_mask = tag_mask_;
    Index start = e_[0].start;
    for (size_t i = 0; i < n_; ++i) {
      const Index next_start = e_[i + 1].start;
      const uint64_t hash = Hash(
          bytes_ + start, static_cast<size_t>(next_start - start - 1), key);
      const size_t p = PartitionOf(hash);
      e_[i].first_repeat = static_cast<Index>(p);
      Record*& at = ends_[p];
      // A cursor at a chunk's start has filled its chunk, or has none yet.
      if (AtChunkStart(at)) {
        if (++past_[p] > most_chunks_of_one_) return false;
        owner_[chunks] = static_cast<uint32_t>(p);
        at = Chunk(chunks++);
      }
      *at++ = {static_cast<Index>(hash & tag_mask), start};
      start = next_start;
    }
    // Each partition's chunks in the order taken, partition after
    // partition, in order_[first_[p], past_[p]); past_[p] counts them.
    uint32_t sum = 0;
    for (size_t p = 0; p < partitions_; ++p) {
      first_[p] = sum;
      sum += past_[p];
      past_[p] = first_[p];
    }
    for (size_t c = 0; c < chunks; ++c) {
      order_[past_[owner_[c]]++] = static_cast<uint32_t>(c);
    }
    for (size_t p = 0; p < partitions_; ++p) {
      const Record* const end = ends_[p];
      const bool full = AtChunkStart(end);
      fill_[p] = static_cast<uint32_t>(
          full ? chunk_records_ : end - Chunk(order_[past_[p] - 1]));
      taken_[p] = full ? past_[p] : past_[p] - 1;
    }
    return true;
  }

  Linked Link() {
    const uint64_t budget = 8 * static_cast<uint64_t>(n_) + 1024;
    uint64_t probes = 0;
    for (size_t p = 0; p < partitions_; ++p) {
      const size_t size =
          past_[p] == first_[p]
              ? 0
              : (past_[p] - first_[p] - 1) * chunk_records_ + fill_[p];
      const size_t capacity = Capacity(size);
      TagSlot* const table = table_;
      for (size_t s = 0; s < capacity; ++s) table[s] = {0, kNoRepeat<Index>};
      const size_t range = colliding_homes_ ? 0 : capacity;
      for (size_t k = past_[p]; k-- > first_[p];) {
        Record* const chunk = Chunk(order_[k]);
        for (Record* r = chunk + Fill(p, k); r-- > chunk;) {
          const Index tag = r->tag;
          size_t s = Home(tag, range);
          // A probe ends at a slot that holds the tag or is empty, where
          // one of these two differences is 0, and so is their minimum.
          // Whether a word is new or seen cannot be predicted in a list of
          // many distinct words, which is what brings a list here, so both
          // ends are told by this one branch. Compilers make a pair of
          // tests of the plain `||`, and even of `|`, and the pair is
          // mispredicted twice as often. A probe that goes on, seldom,
          // takes the branch inside.
          while (std::min<Index>(table[s].tag ^ tag,
                                 table[s].start ^ kNoRepeat<Index>) != 0) {
            if (++probes > budget) return Linked::kGaveUp;
            if (++s == capacity) s = 0;
          }
          TagSlot& slot = table[s];
          r->tag = slot.start;
          slot = {tag, r->start};
        }
      }
    }
    return Linked::kDone;
  }

  // Each partition's records are taken from its last: ends_[p] is one past
  // the next, taken_[p] its chunk's place in order_. The next line of each
  // partition is fetched ahead, since no prefetcher follows thousands of
  // streams.
  void Gather() {
    const size_t ahead = 128 / sizeof(Record);
    for (size_t i = n_; i-- > 0;) {
      const size_t p = static_cast<size_t>(e_[i].first_repeat);
      Record*& at = ends_[p];
      if (AtChunkStart(at)) at = Chunk(order_[--taken_[p]]) + chunk_records_;
      __builtin_prefetch(at - ahead);
      e_[i].first_repeat = (--at)->tag;
    }
  }

  // The record of partition p whose word starts at `start`, which is one
  // of them.
  const Record& Find(size_t p, Index start) const {
    size_t lo = first_[p], hi = past_[p];
    while (hi - lo > 1) {
      const size_t mid = lo + (hi - lo) / 2;
      (Chunk(order_[mid])->start <= start ? lo : hi) = mid;
    }
    const Record* const chunk = Chunk(order_[lo]);
    size_t a = 0, b = Fill(p, lo);
    while (b - a > 1) {
      const size_t mid = a + (b - a) / 2;
      (chunk[mid].start <= start ? a : b) = mid;
    }
    return chunk[a];
  }

  // Returns false when mending went past its budget. A step of mending, a
  // binary search and the comparison of a word, is charged the word's
  // bytes and 32 more, which exceeds the halvings of any search here (a
  // partition holds fewer than 2^31 records in any list that memory
  // holds), against a budget of a quarter of the list's bytes and 32 per
  // word, so that mending costs O(B + n) at most.
  //
  // The words that links reach are fetched 48 entries ahead, about 16
  // words that repeat, so that their cache misses overlap. Both lines that
  // a word's first 16 bytes may span are fetched, since SameBytes loads
  // that many: about one word in four crosses into a second line, and a
  // miss there would overlap with none. Whether a word links on is as
  // unpredictable as whether it repeats in a list linked here, so the
  // fetch does not branch on it: kNoRepeat is the largest value, and a
  // word that links to none fetches the list's end instead.
  bool Check() {
    constexpr size_t kAhead = 48;
    constexpr uint64_t kStepCost = 32;
    const Index list_end = e_[n_].start;
    uint64_t spent = 0;
    const uint64_t budget = (list_end + kStepCost * n_) / 4 + 4096;
    Index nearest = kNoRepeat<Index>;
    size_t at = n_;  // The position of the word at `nearest`.
    for (size_t i = n_; i-- > 0;) {
      if (i >= kAhead) {
        const char* const far =
            bytes_ + std::min(e_[i - kAhead].first_repeat, list_end);
        __builtin_prefetch(far);
        __builtin_prefetch(far + 15);
      }
      Index next = e_[i].first_repeat;
      const char* const word = bytes_ + e_[i].start;
      const size_t length = Length(e_, i);
      const auto differs = [&](Index other) {
        return !SameBytes(word, bytes_ + other, length,
                          static_cast<size_t>(list_end - other));
      };
      if (next != kNoRepeat<Index> && differs(next)) {
        const size_t p = PartitionOf(Hash(word, length, key_));
        do {
          spent += length + kStepCost;
          if (spent > budget) return false;
          next = Find(p, next).tag;
        } while (next != kNoRepeat<Index> && differs(next));
      }
      if (next < nearest) {
        nearest = next;
        while (e_[at].start != nearest) --at;
      }
      e_[i].first_repeat =
          nearest == kNoRepeat<Index> ? nearest : static_cast<Index>(at);
    }
    mending_charge_ = spent;
    return true;
  }

  const char* const bytes_;
  Entry<Index>* const e_;
  const size_t n_;
  const HashKey key_;
  const uint64_t hash_and_;
  const uint64_t hash_or_;
  const uint64_t tag_mask_;
  const bool colliding_homes_;
  size_t chunk_bytes_;
  size_t chunk_records_;
  size_t bits_ = 1;
  size_t partitions_;
  size_t most_chunks_ = 0;
  size_t most_chunks_of_one_ = 0;
  Record* records_ = nullptr;
  TagSlot* table_ = nullptr;
  // Per partition: one past its last record; its chunks, order_[first_[p],
  // past_[p]); the records in its last chunk; during Gather, the place of
  // its chunk in order_.
  Record** ends_ = nullptr;
  uint32_t* first_ = nullptr;
  uint32_t* past_ = nullptr;
  uint32_t* fill_ = nullptr;
  uint32_t* taken_ = nullptr;
  // Per chunk: its partition, in the order taken; then the chunks of each
  // partition in turn.
  uint32_t* owner_ = nullptr;
  uint32_t* order_ = nullptr;
  uint64_t mending_charge_ = 0;
};

// Linking by sorting, for a list whose hash failed.
//
// Equal words are brought side by side by sorting their positions on keys
// of 4 bytes of their words, the first 4 bytes first, as a radix sort of
// strings does: the keys of a group of positions whose words agree on their
// first `depth` bytes are the next 4 bytes, or, where the word ends within
// them, its last bytes, its blank and zeros (no word holds a blank, so a
// key that holds one ends its word). A group is sorted on its keys; a run
// of equal keys that end their words is a run of equal words, linked in
// list order, and a run of equal keys that do not is a group 4 bytes
// deeper, whose keys are then read anew. A group is sorted by a stable
// radix sort on the keys' bytes, which skips a byte its keys all share; a
// group larger than half the list, which the room does not hold twice, by
// sorting its halves and merging them; a group of a few positions by
// insertion. The order of the keys is not the words' order, but it is one
// order, which is all that grouping needs.
//
// A position is sorted with its first 4 bytes, and again for every 4 bytes
// its word shares with another: the groups number at most B / 4 + n
// positions in all, and the work of each is proportional to its size, so
// sorting costs O(B + n) whatever the words. A stable sort keeps each
// group in list order, so equal words are linked in order and the running
// minimum closes the index. The groups below one are sorted before the
// next, the largest last and in its parent's stead, so that at most log2 n
// of them wait at once. Memory is a key and a position per word, and room
// for half as many.
template <typename Index>
class KeySort {
 public:
  KeySort(const char* bytes, Entry<Index>* e, size_t n)
      : bytes_(bytes), e_(e), n_(n), half_((n + 1) / 2) {}

  // The room Run takes, and the most words for which it can be had.
  static size_t Bytes(size_t n) { return (n + (n + 1) / 2) * sizeof(Item); }
  static size_t MostWords() { return SIZE_MAX / 2 / sizeof(Item) - 1; }

  // Requires `room` of Bytes(n) bytes, and n >= 2.
  void Run(void* room) {
    items_ = static_cast<Item*>(room);
    other_ = items_ + n_;
    for (size_t i = 0; i < n_; ++i) {
      e_[i].first_repeat = kNoRepeat<Index>;
      items_[i] = {KeyAt(i, 0), static_cast<Index>(i)};
    }
    SortGroup(0, n_, 0);
    CheckAndClose<false>(bytes_, e_, n_);
  }

 private:
  struct Item {
    uint32_t key;
    Index position;
  };
  static constexpr size_t kKeyBytes = sizeof(uint32_t);
  static constexpr size_t kByInsertion = 16;

  // The key of word i at `depth`, which is at most its length. The blank
  // after the word, and the tail of blanks after the list, may be loaded.
  uint32_t KeyAt(size_t i, size_t depth) const {
    const size_t rest = Length(e_, i) - depth;
    uint32_t key;
    std::memcpy(&key, bytes_ + e_[i].start + depth, kKeyBytes);
    // With 3 bytes left, the load ends with the blank.
    return rest + 1 >= kKeyBytes ? key : FirstBytes(key, rest + 1);
  }
  static bool EndsWord(uint32_t key) {
    const uint32_t blanks = key ^ 0x20202020u;
    return ((blanks - 0x01010101u) & ~blanks & 0x80808080u) != 0;
  }
  // One past the run of keys equal to that at `at`, within `end`.
  size_t RunEnd(size_t at, size_t end) const {
    const uint32_t key = items_[at].key;
    while (++at < end && items_[at].key == key) {
    }
    return at;
  }

  // Sorts the group [lo, hi), whose words agree on their first `depth`
  // bytes and whose keys are those at `depth`, and the groups below it.
  void SortGroup(size_t lo, size_t hi, size_t depth) {
    for (;;) {
      SortKeys(items_ + lo, hi - lo);
      size_t last_lo = 0, last_hi = 0;
      for (size_t a = lo, b; a < hi; a = b) {
        b = RunEnd(a, hi);
        if (b - a < 2) continue;
        if (EndsWord(items_[a].key)) {
          for (size_t k = a; k + 1 < b; ++k) {
            e_[items_[k].position].first_repeat = items_[k + 1].position;
          }
        } else if (b - a > last_hi - last_lo) {
          last_lo = a;
          last_hi = b;
        }
      }
      for (size_t a = lo, b; a < hi; a = b) {
        b = RunEnd(a, hi);
        if (b - a < 2 || EndsWord(items_[a].key) || a == last_lo) continue;
        Deepen(a, b, depth + kKeyBytes);
        SortGroup(a, b, depth + kKeyBytes);
      }
      if (last_hi == last_lo) return;
      // A group whose keys all agree goes deeper by all that its words then
      // share, which is compared once, instead of 4 bytes at a time.
      const bool whole = last_lo == lo && last_hi == hi;
      lo = last_lo;
      hi = last_hi;
      depth += kKeyBytes;
      if (whole) depth += Shared(lo, hi, depth);
      Deepen(lo, hi, depth);
    }
  }

  // Bytes from `depth` on, a multiple of 8, that all the words of [lo, hi)
  // share before the first of them ends. The words are compared with the
  // first 8 bytes at a time, all of them at each step, so that the work
  // is that of the steps they all pass, whose bytes the group then goes
  // past and never compares again, and of one more. Comparing them in
  // turn instead could match two long words far beyond where a third one
  // parts, and match them again in every group below: with a thousand short
  // words beside two of megabytes, a thousand times the megabytes.
  size_t Shared(size_t lo, size_t hi, size_t depth) const {
    size_t least = SIZE_MAX;
    for (size_t k = lo; k < hi; ++k) {
      least = std::min(least, Length(e_, items_[k].position) - depth);
    }
    const char* const model = bytes_ + e_[items_[lo].position].start + depth;
    size_t shared = 0;
    for (; shared + 8 <= least; shared += 8) {
      const uint64_t bytes = Load64(model + shared);
      for (size_t k = lo + 1; k < hi; ++k) {
        const char* const word =
            bytes_ + e_[items_[k].position].start + depth + shared;
        if (Load64(word) != bytes) return shared;
      }
    }
    return shared;
  }

  // Reads the keys of [lo, hi) at `depth`. The group's positions lie
  // anywhere once sorted: their entries, and then their words, are fetched
  // ahead.
  void Deepen(size_t lo, size_t hi, size_t depth) {
    constexpr size_t kAhead = 16;
    for (size_t k = lo; k < hi; ++k) {
      if (k + kAhead < hi) {
        __builtin_prefetch(&e_[items_[k + kAhead].position]);
      }
      if (k + kAhead / 2 < hi) {
        __builtin_prefetch(bytes_ + e_[items_[k + kAhead / 2].position].start +
                           depth);
      }
      items_[k].key = KeyAt(items_[k].position, depth);
    }
  }

  // Sorts `size` items by their keys, keeping items of equal keys in their
  // order.
  void SortKeys(Item* items, size_t size) {
    if (size <= kByInsertion) {
      for (size_t k = 1; k < size; ++k) {
        const Item item = items[k];
        size_t at = k;
        for (; at > 0 && items[at - 1].key > item.key; --at) {
          items[at] = items[at - 1];
        }
        items[at] = item;
      }
    } else if (size <= half_) {
      RadixSort(items, size);
    } else {
      // Each half fits the room; the first is moved there and merged back,
      // never overtaking the second half's items not yet merged.
      const size_t first = size / 2;
      RadixSort(items, first);
      RadixSort(items + first, size - first);
      std::memcpy(other_, items, first * sizeof(Item));
      size_t a = 0, b = first, k = 0;
      while (a < first && b < size) {
        items[k++] = items[b].key < other_[a].key ? items[b++] : other_[a++];
      }
      while (a < first) items[k++] = other_[a++];
    }
  }

  // The radix sort, a byte at a time from the least significant, through
  // the room; `size` is at most half_.
  void RadixSort(Item* items, size_t size) {
    size_t counts[kKeyBytes][256] = {};
    for (size_t k = 0; k < size; ++k) {
      const uint32_t key = items[k].key;
      for (size_t d = 0; d < kKeyBytes; ++d)
        ++counts[d][(key >> (8 * d)) & 255];
    }
    Item* from = items;
    Item* to = other_;
    for (size_t d = 0; d < kKeyBytes; ++d) {
      size_t* const count = counts[d];
      if (count[(from[0].key >> (8 * d)) & 255] == size) continue;
      size_t sum = 0;
      for (size_t digit = 0; digit < 256; ++digit) {
        const size_t here = count[digit];
        count[digit] = sum;
        sum += here;
      }
      for (size_t k = 0; k < size; ++k) {
        to[count[(from[k].key >> (8 * d)) & 255]++] = from[k];
      }
      std::swap(from, to);
    }
    if (from != items) std::memcpy(items, from, size * sizeof(Item));
  }

  const char* const bytes_;
  Entry<Index>* const e_;
  const size_t n_;
  const size_t half_;
  Item* items_ = nullptr;
  Item* other_ = nullptr;  // The room of half_ items.
};

// Links each word to its next occurrence by sorting, and reports `why`:
// how the hash failed. Only a hash that failed brings a list here, so it
// stays out of line.
template <typename Index>
__attribute__((noinline)) bool LinkBySorting(const char* bytes, Entry<Index>* e,
                                             size_t n, IndexScratch* scratch,
                                             IndexWay why) {
  scratch->report.way = why;
  Buffer* const buffer = &scratch->records;
  if (n > KeySort<Index>::MostWords() ||
      !buffer->Grow(KeySort<Index>::Bytes(n), 0)) {
    return false;
  }
  KeySort<Index>(bytes, e, n).Run(buffer->data());
  return true;
}

// Links a long list by partitions, with a second key if the first one's
// links fail, and else sorts it. Out of line, so that the lists of a few
// words keep to the registers of LinkByHash.
template <typename Index>
__attribute__((noinline)) bool BuildByPartitions(const char* bytes,
                                                 Entry<Index>* e, size_t n,
                                                 const HashKey& key,
                                                 IndexSeam seam,
                                                 IndexScratch* scratch) {
  scratch->report.way = IndexWay::kPartitions;
  HashKey attempt_key = key;
  for (int attempt = 0; attempt < 2; ++attempt) {
    PartitionLinker<Index> linker(bytes, e, n, attempt_key, seam);
    const Linked linked = linker.Run(scratch);
    // The records' pages are kept for the next try or the sorting, which
    // take as many or more.
    scratch->table.Trim();
    if (linked == Linked::kOutOfMemory) return false;
    if (linked == Linked::kGaveUp) {
      return LinkBySorting(bytes, e, n, scratch, IndexWay::kSortedProbesSpent);
    }
    if (linked == Linked::kCrowded) {
      return LinkBySorting(bytes, e, n, scratch, IndexWay::kSortedCrowded);
    }
    if (linked == Linked::kDone) {
      scratch->report.mending_charge = linker.mending_charge();
      return true;
    }
    attempt_key = NextKey(attempt_key);
  }
  return LinkBySorting(bytes, e, n, scratch, IndexWay::kSortedFailedTwice);
}

template <typename Index>
bool Build(const char* bytes, Entry<Index>* e, size_t n, const HashKey& key,
           IndexSeam seam, IndexScratch* scratch) {
  if (n <= 1) {
    if (n == 1) e[0].first_repeat = kNoRepeat<Index>;
    return true;
  }
  if (Has(seam, IndexSeam::kPartitioned)) {
    return BuildByPartitions(bytes, e, n, key, seam, scratch);
  }
  const size_t most = n >= kPartitionFrom ? kCachedDistinct : n;
  HashKey attempt_key = key;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Linked linked =
        LinkByHash(bytes, e, n, most, attempt_key, seam, &scratch->table);
    scratch->table.Trim();
    if (linked == Linked::kOutOfMemory) return false;
    if (linked == Linked::kTooMany) {
      return BuildByPartitions(bytes, e, n, key, seam, scratch);
    }
    if (linked == Linked::kGaveUp) {
      return LinkBySorting(bytes, e, n, scratch, IndexWay::kSortedProbesSpent);
    }
    if (CheckAndClose<true>(bytes, e, n)) return true;
    attempt_key = NextKey(attempt_key);
  }
  return LinkBySorting(bytes, e, n, scratch, IndexWay::kSortedFailedTwice);
}

}  // namespace

HashKey RandomHashKey() {
  uint64_t words[2] = {0, 0};
#if defined(TOKENSIFT_HAVE_GETRANDOM)
  if (getrandom(words, sizeof words, GRND_NONBLOCK) ==
      static_cast<ssize_t>(sizeof words)) {
    return {words[0], words[1]};
  }
#endif
  // Without the system's random source the key still differs from run to
  // run and from machine to machine, which is all that stands between the
  // table and planned collisions; the bound on the cost holds regardless.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t state = static_cast<uint64_t>(now.tv_sec) * 1000000000u +
                   static_cast<uint64_t>(now.tv_nsec);
  state ^= static_cast<uint64_t>(getpid()) << 32;
  state ^= reinterpret_cast<uintptr_t>(&words);
  return {SplitMix(&state), SplitMix(&state)};
}

// The tests' measure of the hash's memory (unique/unique_seam.h).
size_t HashTableBytes(size_t n, bool wide) {
  // A record is a tag and an offset.
  if (n >= kPartitionFrom)
    return n * 2 * (wide ? sizeof(uint64_t) : sizeof(uint32_t));
  return wide ? TableBytes<uint64_t>(n) : TableBytes<uint32_t>(n);
}

bool BuildRepeatIndex(WordList& words, const HashKey& key, IndexSeam seam,
                      IndexScratch* scratch) {
  // The report of a list linked through one table, which the other ways
  // overwrite where they are taken, out of the loops.
  scratch->report = {
      words.size() < 2 ? IndexWay::kNoLinks : IndexWay::kOneTable, words.wide(),
      0};
  if (words.wide()) {
    return Build(words.bytes(), words.Entries<uint64_t>(), words.size(), key,
                 seam, scratch);
  }
  return Build(words.bytes(), words.Entries<uint32_t>(), words.size(), key,
               seam, scratch);
}
