#include "unique/repeat_index.h"

#include <time.h>
#include <unistd.h>

#include <cstring>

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
  if (seam == IndexSeam::kConstantHash) return kP2;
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

enum class Linked { kDone, kGaveUp, kOutOfMemory };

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
    return seam == IndexSeam::kCollidingHomes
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

template <typename Index>
bool Build(const char* bytes, Entry<Index>* e, size_t n, const HashKey& key,
           IndexSeam seam, IndexScratch* scratch) {
  if (n <= 1) {
    if (n == 1) e[0].end = kNoRepeat<Index>;
    return true;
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
  return LinkBySorting(bytes, e, n, &scratch->sort);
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
