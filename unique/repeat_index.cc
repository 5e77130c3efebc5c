#include "unique/repeat_index.h"

#include <time.h>
#include <unistd.h>

#include <cstring>
#include <type_traits>

#include "unique/multiply.h"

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

// The first `size` < 8 bytes of an 8-byte load, in the host's byte order.
inline uint64_t FirstBytes(uint64_t word, size_t size) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return size == 0 ? 0 : word & ~uint64_t{0} << (8 * (8 - size));
#else
  return word & ((uint64_t{1} << (8 * size)) - 1);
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
// hash, for want of memory, or with links that failed their check.
enum class Linked { kDone, kGaveUp, kOutOfMemory, kFailed };

// Walking from the end, a table maps each distinct hash to its nearest
// occurrence so far, which is the next occurrence of the word at hand;
// entry i's `end` receives it. Words are hashed 16 ahead of their lookup
// and their slots fetched meanwhile, so that the cache misses of a table
// far larger than the cache overlap instead of following one another.
// Equal tags are taken as equal words here; the check that follows decides.
template <typename Index>
Linked LinkByHash(const char* bytes, Entry<Index>* e, size_t n,
                  const HashKey& key, IndexSeam seam, Buffer* buffer) {
  constexpr size_t kAhead = 16;
  if (n > SIZE_MAX / 2 / sizeof(Slot<Index>)) return Linked::kOutOfMemory;
  const size_t capacity = TableSlots(n);
  if (!buffer->Zero(TableBytes<Index>(n))) return Linked::kOutOfMemory;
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
    e[i].end = next;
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
    const Index next = e[i].end;
    if (kCheck) {
      if (i >= kAhead && e[i - kAhead].end != kNoRepeat<Index>) {
        __builtin_prefetch(&e[e[i - kAhead].end]);
      }
      if (i >= kAhead / 2 && e[i - kAhead / 2].end != kNoRepeat<Index>) {
        __builtin_prefetch(bytes + e[e[i - kAhead / 2].end].start);
      }
      if (next != kNoRepeat<Index> && !SameWord(bytes, e, i, next))
        return false;
    }
    if (next < nearest) nearest = next;
    e[i].end = nearest;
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
//      and the partition's number into the word's entry (`end`).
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
// bytes. Probes, a partition far above its share, and the steps of mending
// are counted against budgets proportional to n, past which the hash is
// given up as by LinkByHash.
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
    Scatter();
    const Linked linked = Link();
    if (linked != Linked::kDone) return linked;
    Gather();
    return Check() ? Linked::kDone : Linked::kFailed;
  }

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
  // A slot in [0, range) from the high bits of a tag.
  static size_t Home(Index tag, size_t range) {
    if constexpr (sizeof(Index) == 4) {
      return static_cast<size_t>((uint64_t{tag} * range) >> 32);
    } else {
      return static_cast<size_t>(MulHigh(tag, range));
    }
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
    most_ = 2 * (n_ >> bits_) + 1024;
    if (most_chunks_ >= SIZE_MAX / chunk_bytes_ - 1) return false;
    const size_t lists =
        partitions_ * (sizeof(Record*) + 4 * sizeof(uint32_t)) +
        2 * most_chunks_ * sizeof(uint32_t);
    // The table, after the lists, serves each partition in turn.
    const size_t table_at =
        (lists + alignof(TagSlot) - 1) / alignof(TagSlot) * alignof(TagSlot);
    if (!scratch->records.Grow((most_chunks_ + 1) * chunk_bytes_, 0) ||
        !scratch->table.Grow(table_at + Capacity(most_) * sizeof(TagSlot), 0)) {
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

  void Scatter() {
    for (size_t p = 0; p < partitions_; ++p) ends_[p] = nullptr;
    size_t chunks = 0;
    const HashKey key = key_;
    const uint64_t tag_mask = tag_mask_;
    Index start = e_[0].start;
    for (size_t i = 0; i < n_; ++i) {
      const Index next_start = e_[i + 1].start;
      const uint64_t hash = Hash(
          bytes_ + start, static_cast<size_t>(next_start - start - 1), key);
      const size_t p = PartitionOf(hash);
      e_[i].end = static_cast<Index>(p);
      Record*& at = ends_[p];
      // A cursor at a chunk's start has filled its chunk, or has none yet.
      if (AtChunkStart(at)) {
        owner_[chunks] = static_cast<uint32_t>(p);
        at = Chunk(chunks++);
      }
      *at++ = {static_cast<Index>(hash & tag_mask), start};
      start = next_start;
    }
    // Each partition's chunks in the order taken, partition after
    // partition, in order_[first_[p], past_[p]).
    for (size_t p = 0; p < partitions_; ++p) past_[p] = 0;
    for (size_t c = 0; c < chunks; ++c) ++past_[owner_[c]];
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
  }

  // Under a keyed hash the partitions share the words about equally; one
  // far above its share (most_) means a hash that fails, and would take a
  // table beyond the memory promised.
  Linked Link() {
    const uint64_t budget = 8 * static_cast<uint64_t>(n_) + 1024;
    uint64_t probes = 0;
    for (size_t p = 0; p < partitions_; ++p) {
      const size_t size =
          past_[p] == first_[p]
              ? 0
              : (past_[p] - first_[p] - 1) * chunk_records_ + fill_[p];
      if (size > most_) return Linked::kGaveUp;
      const size_t capacity = Capacity(size);
      TagSlot* const table = table_;
      for (size_t s = 0; s < capacity; ++s) table[s] = {0, kNoRepeat<Index>};
      const size_t range = colliding_homes_ ? 0 : capacity;
      for (size_t k = past_[p]; k-- > first_[p];) {
        Record* const chunk = Chunk(order_[k]);
        for (Record* r = chunk + Fill(p, k); r-- > chunk;) {
          const Index tag = r->tag;
          size_t s = Home(tag, range);
          // One branch for both ways a probe ends, and one, seldom taken,
          // for a probe that goes on.
          while (
              !((table[s].start == kNoRepeat<Index>) | (table[s].tag == tag))) {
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
      const size_t p = static_cast<size_t>(e_[i].end);
      Record*& at = ends_[p];
      if (AtChunkStart(at)) at = Chunk(order_[--taken_[p]]) + chunk_records_;
      __builtin_prefetch(at - ahead);
      e_[i].end = (--at)->tag;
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

  // Returns false when mending went past its budget. The words that links
  // reach are fetched 48 entries ahead, about 16 words that repeat, so
  // that their cache misses overlap.
  bool Check() {
    constexpr size_t kAhead = 48;
    uint64_t steps = 0;
    const uint64_t budget = n_ / 4 + 1024;
    Index nearest = kNoRepeat<Index>;
    size_t at = n_;  // The position of the word at `nearest`.
    const Index list_end = e_[n_].start;
    for (size_t i = n_; i-- > 0;) {
      if (i >= kAhead && e_[i - kAhead].end != kNoRepeat<Index>) {
        __builtin_prefetch(bytes_ + e_[i - kAhead].end);
      }
      Index next = e_[i].end;
      const char* const word = bytes_ + e_[i].start;
      const size_t length = Length(e_, i);
      const auto differs = [&](Index other) {
        return !SameBytes(word, bytes_ + other, length,
                          static_cast<size_t>(list_end - other));
      };
      if (next != kNoRepeat<Index> && differs(next)) {
        const size_t p = PartitionOf(Hash(word, length, key_));
        do {
          if (++steps > budget) return false;
          next = Find(p, next).tag;
        } while (next != kNoRepeat<Index> && differs(next));
      }
      if (next < nearest) {
        nearest = next;
        while (e_[at].start != nearest) --at;
      }
      e_[i].end =
          nearest == kNoRepeat<Index> ? nearest : static_cast<Index>(at);
    }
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
  size_t most_ = 0;  // The words a partition may hold.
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
};

// A stable merge sort of the positions by their words that carries, for
// each position in a sorted run, the length of the prefix its word shares
// with the word before it. Two heads are compared byte by byte only from
// the prefix both share with the last word merged, and what such a
// comparison matches is never compared again, so sorting costs
// O(n log n + B) whatever the words. Each word is followed by a blank, which
// no word holds, so two words are equal when the scan meets a blank in both.
template <typename Index>
class PrefixSort {
 public:
  PrefixSort(const char* bytes, const Entry<Index>* e) : bytes_(bytes), e_(e) {}

  // Sorts order[0, n), whose lcp[] is scratch, using other[] and
  // other_lcp[] as room; leaves the result in whichever pair it returns.
  Index* Sort(Index* order, Index* lcp, Index* other, Index* other_lcp,
              size_t n, Index** sorted_lcp) const {
    for (size_t width = 1; width < n; width *= 2) {
      for (size_t lo = 0; lo < n; lo += 2 * width) {
        const size_t mid = n - lo > width ? lo + width : n;
        const size_t hi = n - mid > width ? mid + width : n;
        Merge(order, lcp, lo, mid, hi, other, other_lcp);
      }
      std::swap(order, other);
      std::swap(lcp, other_lcp);
    }
    *sorted_lcp = lcp;
    return order;
  }

 private:
  const unsigned char* Word(Index position) const {
    return reinterpret_cast<const unsigned char*>(bytes_ + e_[position].start);
  }

  // Merges the runs [lo, mid) and [mid, hi) of `from` into `to`. ha and hb
  // are what the two heads share with the word merged last.
  void Merge(const Index* from, const Index* from_lcp, size_t lo, size_t mid,
             size_t hi, Index* to, Index* to_lcp) const {
    size_t a = lo, b = mid, k = lo;
    Index ha = 0, hb = 0;
    // Takes the head at `i` of the run that ends at `end`, with `h`, what it
    // shares with the word merged before it; `h` then becomes what the
    // run's next head shares with it, which the sorted run holds.
    const auto take = [&](size_t& i, size_t end, Index& h) {
      to[k] = from[i];
      to_lcp[k++] = h;
      if (++i < end) h = from_lcp[i];
    };
    // The runs are read in order, but their words lie anywhere: each run's
    // coming entries, and then their words, are fetched ahead.
    const auto fetch_ahead = [&](size_t i, size_t end) {
      if (i + kEntriesAhead < end) {
        __builtin_prefetch(&e_[from[i + kEntriesAhead]]);
      }
      if (i + kWordsAhead < end) {
        __builtin_prefetch(Word(from[i + kWordsAhead]));
      }
    };
    while (a < mid && b < hi) {
      fetch_ahead(a, mid);
      fetch_ahead(b, hi);
      // The head that shares more with the word merged last is the smaller,
      // and sharing as much, the two are compared past what they share;
      // what they then share is known for the head left behind.
      if (ha > hb) {
        take(a, mid, ha);
      } else if (ha < hb) {
        take(b, hi, hb);
      } else {
        const unsigned char* x = Word(from[a]);
        const unsigned char* y = Word(from[b]);
        Index h = ha;
        while (x[h] == y[h] && x[h] != ' ') ++h;
        if (x[h] <= y[h]) {
          hb = h;
          take(a, mid, ha);
        } else {
          ha = h;
          take(b, hi, hb);
        }
      }
    }
    while (a < mid) take(a, mid, ha);
    while (b < hi) take(b, hi, hb);
  }

  static constexpr size_t kEntriesAhead = 16;
  static constexpr size_t kWordsAhead = 8;

  const char* bytes_;
  const Entry<Index>* e_;
};

// Links each word to its next occurrence by sorting: equal words end up
// side by side, in the order of their positions. Only a hash that failed
// brings a list here, so it stays out of line, apart from the hashing that
// every list takes.
template <typename Index>
__attribute__((noinline)) bool LinkBySorting(const char* bytes, Entry<Index>* e,
                                             size_t n, Buffer* buffer) {
  if (n > SIZE_MAX / 4 / sizeof(Index) ||
      !buffer->Grow(4 * n * sizeof(Index), 4 * n * sizeof(Index))) {
    return false;
  }
  Index* const order = static_cast<Index*>(buffer->data());
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<Index>(i);
  Index* lcp = nullptr;
  const Index* sorted = PrefixSort<Index>(bytes, e).Sort(
      order, order + n, order + 2 * n, order + 3 * n, n, &lcp);
  for (size_t i = 0; i < n; ++i) e[i].end = kNoRepeat<Index>;
  for (size_t k = 1; k < n; ++k) {
    const Index before = sorted[k - 1], at = sorted[k];
    if (lcp[k] == Length(e, before) && lcp[k] == Length(e, at)) {
      e[before].end = at;
    }
  }
  CheckAndClose<false>(bytes, e, n);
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
  HashKey attempt_key = key;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Linked linked =
        PartitionLinker<Index>(bytes, e, n, attempt_key, seam).Run(scratch);
    scratch->Trim();
    if (linked == Linked::kOutOfMemory) return false;
    if (linked == Linked::kGaveUp) break;
    if (linked == Linked::kDone) return true;
    attempt_key = NextKey(attempt_key);
  }
  return LinkBySorting(bytes, e, n, &scratch->records);
}

template <typename Index>
bool Build(const char* bytes, Entry<Index>* e, size_t n, const HashKey& key,
           IndexSeam seam, IndexScratch* scratch) {
  if (n <= 1) {
    if (n == 1) e[0].end = kNoRepeat<Index>;
    return true;
  }
  if (n >= kPartitionFrom || Has(seam, IndexSeam::kPartitioned)) {
    return BuildByPartitions(bytes, e, n, key, seam, scratch);
  }
  HashKey attempt_key = key;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Linked linked =
        LinkByHash(bytes, e, n, attempt_key, seam, &scratch->table);
    scratch->table.Trim();
    if (linked == Linked::kOutOfMemory) return false;
    if (linked == Linked::kGaveUp) break;
    if (CheckAndClose<true>(bytes, e, n)) return true;
    attempt_key = NextKey(attempt_key);
  }
  return LinkBySorting(bytes, e, n, &scratch->records);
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

size_t HashTableBytes(size_t n, bool wide) {
  // A record is a tag and an offset.
  if (n >= kPartitionFrom)
    return n * 2 * (wide ? sizeof(uint64_t) : sizeof(uint32_t));
  return wide ? TableBytes<uint64_t>(n) : TableBytes<uint32_t>(n);
}

bool BuildRepeatIndex(WordList& words, const HashKey& key, IndexSeam seam,
                      IndexScratch* scratch) {
  if (words.wide()) {
    return Build(words.bytes(), words.Entries<uint64_t>(), words.size(), key,
                 seam, scratch);
  }
  return Build(words.bytes(), words.Entries<uint32_t>(), words.size(), key,
               seam, scratch);
}
