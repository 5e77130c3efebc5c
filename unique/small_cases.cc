#include "unique/small_cases.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/digits.h"
#include "common/space_bits.h"

namespace small_cases_internal {
namespace {

constexpr size_t kWindow = 64;

// Stores at `at` the places of the bits set in `flips`, plus `base`, and
// returns how many there are. It may store garbage after them, up to at[72)
// at most.
template <Isa isa>
inline size_t PutCuts(uint64_t flips, size_t base, uint16_t* at);

template <>
inline size_t PutCuts<Isa::kScalar>(uint64_t flips, size_t base, uint16_t* at) {
  size_t count = 0;
  for (; flips != 0; flips &= flips - 1) {
    at[count++] = static_cast<uint16_t>(
        base + static_cast<size_t>(__builtin_ctzll(flips)));
  }
  return count;
}

#if defined(TOKENSIFT_HAVE_X86_SIMD) || defined(TOKENSIFT_HAVE_NEON)
// The places of the bits set in each byte value, lowest first, and their
// count: the cuts of 8 bytes of a window from one look-up.
struct BitPlaces {
  uint8_t places[256][8] = {};
  uint8_t count[256] = {};
  constexpr BitPlaces() {
    for (unsigned byte = 0; byte < 256; ++byte) {
      for (unsigned bit = 0; bit < 8; ++bit) {
        if (byte >> bit & 1) {
          places[byte][count[byte]++] = static_cast<uint8_t>(bit);
        }
      }
    }
  }
};
inline constexpr BitPlaces kBitPlaces;
#endif

#if defined(TOKENSIFT_HAVE_X86_SIMD)
// A byte at a time, whatever it holds: a look-up, a widening and one store
// of 8 places.
template <>
inline size_t PutCuts<Isa::kSse2>(uint64_t flips, size_t base, uint16_t* at) {
  size_t count = 0;
  for (unsigned k = 0; k < 8; ++k, flips >>= 8, base += 8) {
    const unsigned byte = static_cast<unsigned>(flips & 0xff);
    const __m128i places = _mm_unpacklo_epi8(
        _mm_loadl_epi64(
            reinterpret_cast<const __m128i*>(kBitPlaces.places[byte])),
        _mm_setzero_si128());
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(at + count),
        _mm_add_epi16(places, _mm_set1_epi16(static_cast<short>(base))));
    count += kBitPlaces.count[byte];
  }
  return count;
}

// Avx2 uses the same table: its own widening would take the place of the
// unpack one for one, with the same count of instructions.
template <>
TOKENSIFT_TARGET(kAvx2)
inline size_t PutCuts<Isa::kAvx2>(uint64_t flips, size_t base, uint16_t* at) {
  return PutCuts<Isa::kSse2>(flips, base, at);
}

// The places compressed to the front of a vector of bytes by one
// instruction, then widened 32 at a time. (The unmasked forms of the
// halving start from an undefined vector, which GCC 12 takes for an
// uninitialized one; a mask that keeps every lane gives the same
// instructions.)
template <>
TOKENSIFT_TARGET(kAvx512)
inline size_t PutCuts<Isa::kAvx512>(uint64_t flips, size_t base, uint16_t* at) {
  alignas(64) static constexpr uint8_t kPlaces[64] = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
      16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
      32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
      48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
  const __m512i places =
      _mm512_maskz_compress_epi8(flips, _mm512_load_si512(kPlaces));
  const __m512i from = _mm512_set1_epi16(static_cast<short>(base));
  const size_t count = static_cast<size_t>(_mm_popcnt_u64(flips));
  _mm512_storeu_si512(
      at, _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(
                               0xff, places, 0)),
                           from));
  if (count > 32) {
    _mm512_storeu_si512(
        at + 32,
        _mm512_add_epi16(_mm512_cvtepu8_epi16(
                             _mm512_maskz_extracti64x4_epi64(0xff, places, 1)),
                         from));
  }
  return count;
}
#endif

#if defined(TOKENSIFT_HAVE_NEON)
// As the Sse2 version, with the widening and the addition of the base in
// one instruction.
template <>
inline size_t PutCuts<Isa::kNeon>(uint64_t flips, size_t base, uint16_t* at) {
  size_t count = 0;
  uint16x8_t from = vdupq_n_u16(static_cast<uint16_t>(base));
  for (unsigned k = 0; k < 8; ++k, flips >>= 8) {
    const unsigned byte = static_cast<unsigned>(flips & 0xff);
    vst1q_u16(at + count, vaddw_u8(from, vld1_u8(kBitPlaces.places[byte])));
    from = vaddq_u16(from, vdupq_n_u16(8));
    count += kBitPlaces.count[byte];
  }
  return count;
}
#endif

// Where cutting stands: the next window to cut, and whether the byte
// before it belongs to a token.
struct CutState {
  size_t next = 0;
  uint64_t carry = 0;
};

// Cuts the windows from state.next on that start before `windows_end`, up
// to `windows` of them, into at[count...], and returns the new count: the
// places where the tokens start and end, in order (where one starts, where
// it ends at the whitespace byte after it, where the next starts, ...).
// at[] has room for 64 cuts a window and 8 more.
template <Isa isa>
__attribute__((always_inline)) inline size_t CutWindows(
    const unsigned char* s, size_t windows_end, size_t windows, CutState& state,
    uint16_t* at, size_t count) {
  size_t next = state.next;
  uint64_t carry = state.carry;
  for (; windows > 0 && next < windows_end; --windows, next += kWindow) {
    const uint64_t nonspace = ~SpaceBits64<isa>(s + next);
    const uint64_t flips = nonspace ^ (nonspace << 1 | carry);
    carry = nonspace >> 63;
    count += PutCuts<isa>(flips, next, at + count);
  }
  state = {next, carry};
  return count;
}

// The integer s[at, end), when it is one of one to seven digits after a
// sign where kSigned. The 9 bytes from `at` on are readable.
template <bool kSigned>
inline bool LongerInt(const unsigned char* s, size_t at, size_t end,
                      int64_t* value) {
  const char* p = reinterpret_cast<const char*>(s) + at;
  size_t digits = end - at;
  bool negative = false;
  if (kSigned && (*p == '-' || *p == '+')) {
    negative = *p == '-';
    ++p;
    --digits;
  }
  uint64_t magnitude = 0;
  if (digits - 1 >= 7 || ShortDigits(p, &magnitude) != digits) return false;
  *value = negative ? -static_cast<int64_t>(magnitude)
                    : static_cast<int64_t>(magnitude);
  return true;
}

// The two integers of the tokens cut at c[0, 4), each as LongerInt reads
// one: false when either is not such.
template <bool kSigned>
__attribute__((noinline)) bool LongerPair(const unsigned char* s,
                                          const uint16_t* c, int64_t* x,
                                          int64_t* y) {
  return LongerInt<kSigned>(s, c[0], c[1], x) &&
         LongerInt<kSigned>(s, c[2], c[3], y);
}

inline uint64_t Load64(const void* p) {
  uint64_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// The two integers of the tokens cut at c[0, 4) when both are one digit,
// which nearly every header and query of a small test case is: true, with
// their values, or false, for LongerPair to read them.
inline bool DigitPair(const unsigned char* s, const uint16_t* c, size_t* x,
                      size_t* y) {
  const size_t at = c[0];
  // Two tokens and the whitespace between them take three bytes or more:
  // exactly three when each is one byte, "3 5".
  if (c[3] - at != 3) return false;
  *x = s[at] - size_t{'0'};
  *y = s[at + 2] - size_t{'0'};
  return (*x < 10) & (*y < 10);
}

// For a word of L <= 15 bytes: the bytes of a 16-byte block to keep, and its
// length in the last byte, which it never reaches. Both are bytes, so that
// a key is the same in either byte order.
struct KeyMasks {
  uint8_t keep[16][16] = {};
  uint8_t length[16][16] = {};
  constexpr KeyMasks() {
    for (unsigned size = 0; size < 16; ++size) {
      for (unsigned i = 0; i < size; ++i) keep[size][i] = 0xff;
      length[size][15] = static_cast<uint8_t>(size);
    }
  }
};
inline constexpr KeyMasks kKeyMasks;

// A word of at most 15 bytes as a block of 16: its bytes, zeros after them,
// and its length in the last byte, so that two words are equal iff their
// keys are. The Scalar version holds it as two numbers, the others as a
// vector.
static_assert(kSmallMaxWordBytes <= 15);

struct ScalarKey {
  uint64_t head;
  uint64_t tail;
  // The key of the word of `size` bytes at p, which has 16 readable bytes.
  static ScalarKey Of(const unsigned char* p, size_t size) {
    return {Load64(p) & Load64(kKeyMasks.keep[size]),
            (Load64(p + 8) & Load64(kKeyMasks.keep[size] + 8)) |
                Load64(kKeyMasks.length[size] + 8)};
  }
  bool operator==(const ScalarKey& other) const {
    return ((head ^ other.head) | (tail ^ other.tail)) == 0;
  }
};

#if defined(TOKENSIFT_HAVE_X86_SIMD)
struct VectorKey {
  __m128i bytes;
  static VectorKey Of(const unsigned char* p, size_t size) {
    const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return {_mm_or_si128(
        _mm_and_si128(word, _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                kKeyMasks.keep[size]))),
        _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(kKeyMasks.length[size])))};
  }
  bool operator==(const VectorKey& other) const {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, other.bytes)) == 0xffff;
  }
};
#elif defined(TOKENSIFT_HAVE_NEON)
struct VectorKey {
  uint8x16_t bytes;
  static VectorKey Of(const unsigned char* p, size_t size) {
    return {vorrq_u8(vandq_u8(vld1q_u8(p), vld1q_u8(kKeyMasks.keep[size])),
                     vld1q_u8(kKeyMasks.length[size]))};
  }
  bool operator==(const VectorKey& other) const {
    return MaskNibblesNeon(vceqq_u8(bytes, other.bytes)) == ~uint64_t{0};
  }
};
#else
using VectorKey = ScalarKey;
#endif

// The key each level compares words by: a vector where the level has
// vectors.
template <Isa isa>
struct KeyFor {
  using Type = VectorKey;
};
template <>
struct KeyFor<Isa::kScalar> {
  using Type = ScalarKey;
};
template <Isa isa>
using Key = typename KeyFor<isa>::Type;

// Copies 64 bytes, the echo of nearly every range of a small test case.
template <Isa isa>
inline void Copy64(char* to, const char* from) {
  std::memcpy(to, from, 64);
}

#if defined(TOKENSIFT_HAVE_X86_SIMD)
template <>
TOKENSIFT_TARGET(kAvx2)
inline void Copy64<Isa::kAvx2>(char* to, const char* from) {
  const __m256i low =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
  const __m256i high =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), low);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32), high);
}

template <>
TOKENSIFT_TARGET(kAvx512)
inline void Copy64<Isa::kAvx512>(char* to, const char* from) {
  _mm512_storeu_si512(to, _mm512_loadu_si512(from));
}
#endif

// "OK", as long as a word's block.
constexpr char kOk[16] = "OK";

// The position that stands for no repeat: past every position.
constexpr uint8_t kNone = kSmallMaxWords;

// Where the words of a test case lie: word i is bytes[cuts[2i], cuts[2i+1]),
// and the whitespace byte after it, which the list's echo shows as a
// blank, is bytes[cuts[2i + 1]]. These are the input and its own cuts when
// the words are one blank apart there, so that the echo of a range is a
// piece of the input; otherwise a copy of the words, each with a blank.
struct Words {
  const char* bytes;
  const uint16_t* cuts;
};

// Writes at p the line of the range [a, b] of the kWords words at `bytes`
// with `cuts` (as Words holds them), or of the empty range when not
// `inside` (a is then 0), with `ends` the first repeat from each start on,
// and returns its end. The room at p holds the line, a window's block and
// 16 bytes more. Nothing written at p can change what is read, so that what
// the line needs is read first. A list of one word holds no repeat, so its
// lines read nothing of `ends`, and their verdict is known at once.
template <Isa isa, size_t kWords>
__attribute__((always_inline)) inline char* PutAnswer(
    const char* __restrict bytes, const uint16_t* __restrict cuts,
    const uint8_t* __restrict ends, bool inside, size_t a, size_t b,
    char* __restrict p) {
  const size_t from = cuts[2 * a];
  const size_t echo = inside ? cuts[2 * b + 1] + 1u - from : 0;
  const size_t repeat = kWords < 2 ? size_t{kNone} : ends[a];
  const bool found = inside && repeat <= b;
  const size_t at = cuts[2 * repeat];
  const char* const verdict = found ? bytes + at : kOk;
  const size_t length = found ? cuts[2 * repeat + 1] - at : size_t{2};
  Copy64<isa>(p, bytes + from);
  if (echo > kWindow) {
    std::memcpy(p + kWindow, bytes + from + kWindow, echo - kWindow);
  }
  // The echo's last blank; for the empty range, a byte that the verdict
  // overwrites.
  p[echo - inside] = ' ';
  p += echo;
  std::memcpy(p, verdict, 16);
  p[length] = '\n';
  return p + length + 1;
}

// The query of the tokens cut at q[0, 4), for a list of n words: true,
// with `inside` telling a range [a, b] within the list from the empty range
// b = a - 1 (with a set to 0), or false when the query is not a plain one.
inline bool ReadQuery(const unsigned char* s, const uint16_t* q, size_t n,
                      bool* inside, size_t* a, size_t* b) {
  size_t x, y;
  if (DigitPair(s, q, &x, &y)) {
    *inside = x <= y && y < n;
    *a = *inside ? x : 0;
    *b = y;
    return *inside || x == y + 1;
  }
  int64_t first, last;
  *inside = false;
  *a = 0;
  if (!LongerPair<true>(s, q, &first, &last)) return false;
  if (0 <= first && first <= last && static_cast<uint64_t>(last) < n) {
    *inside = true;
    *a = static_cast<size_t>(first);
    *b = static_cast<size_t>(last);
    return true;
  }
  return last == first - 1;
}

// Writes the lines of the `queries` queries cut at q[0, 4 queries) over the
// kWords words, and then the blank line, at o; returns the end of what it
// wrote, or nullptr when a query is not plain.
template <Isa isa, size_t kWords>
__attribute__((always_inline)) inline char* AnswerQueries(
    const unsigned char* s, const uint16_t* q, size_t queries, Words words,
    const uint8_t* ends, char* o) {
  const char* const bytes = words.bytes;
  const uint16_t* const cuts = words.cuts;
  unsigned bad = 0;
  for (const uint16_t* const end = q + 4 * queries; q < end; q += 4) {
    bool inside;
    size_t a, b;
    bad |= !ReadQuery(s, q, kWords, &inside, &a, &b);
    o = PutAnswer<isa, kWords>(bytes, cuts, ends, inside, a, b, o);
  }
  if (bad != 0) return nullptr;
  *o = '\n';
  return o + 1;
}

// The room for a copy of the words, each with a blank: for a window's
// block read from any word, and a word's 16 bytes stored at the end.
// What lies past the words is copied but never written out. The cuts of
// kNone's entry are read, and not used, for a range without a repeat.
struct WordCopy {
  static constexpr size_t kBytes = kSmallMaxWords * (kSmallMaxWordBytes + 1);
  char bytes[kBytes + kWindow];
  uint16_t cuts[2 * (kSmallMaxWords + 1)];
  WordCopy() { cuts[2 * kNone] = cuts[2 * kNone + 1] = 0; }
};

// Reads the kWords words cut at w[0, 2 kWords), indexes their repeats, and
// writes the lines of the `queries` queries cut after them from o on, then
// the blank line. Returns the end of what it wrote, or nullptr, having
// written garbage, when a word is too long or a query is not plain. The
// loops over the words have a length fixed for each count of words, so that
// their branches cost nothing that the data decides.
template <Isa isa, size_t kWords>
__attribute__((always_inline)) inline char* TakeCase(const unsigned char* s,
                                                     const uint16_t* w,
                                                     size_t queries, char* o) {
  bool bad = false;
  bool apart = true;  // Every word one blank after the one before.
  Key<isa> keys[kWords + 1];
  for (size_t i = 0; i < kWords; ++i) {
    const size_t from = w[2 * i];
    const size_t length = w[2 * i + 1] - from;
    bad |= length > kSmallMaxWordBytes;
    if (i > 0) apart &= from == w[2 * i - 1] + 1u && s[from - 1] == ' ';
    if (kWords > 1) {
      keys[i] = Key<isa>::Of(s + from, length & kSmallMaxWordBytes);
    }
  }
  if (bad) return nullptr;
  // Each word's last equal word before it learns that its next occurrence
  // is here; the first repeat from each start on is then the running
  // minimum of the next occurrences from the end, as in the general path's
  // index. A word with none before it tells the spare entry next[kWords].
  uint8_t next[kWords + 1];
  for (size_t i = 0; i <= kWords; ++i) next[i] = kNone;
  for (size_t j = 1; j < kWords; ++j) {
    size_t last = kWords;
    for (size_t i = 0; i < j; ++i) last = keys[i] == keys[j] ? i : last;
    next[last] = static_cast<uint8_t>(j);
  }
  uint8_t ends[kSmallMaxWords + 1];
  ends[kWords] = kNone;
  for (size_t i = kWords; i-- > 0;) ends[i] = std::min(ends[i + 1], next[i]);
  const uint16_t* const q = w + 2 * kWords;
  if (apart) {
    return AnswerQueries<isa, kWords>(
        s, q, queries, Words{reinterpret_cast<const char*>(s), w}, ends, o);
  }
  WordCopy copy;
  size_t bytes = 0;
  for (size_t i = 0; i < kWords; ++i) {
    const size_t from = w[2 * i];
    const size_t length = w[2 * i + 1] - from;
    std::memcpy(copy.bytes + bytes, s + from, 16);
    copy.bytes[bytes + length] = ' ';
    copy.cuts[2 * i] = static_cast<uint16_t>(bytes);
    copy.cuts[2 * i + 1] = static_cast<uint16_t>(bytes + length);
    bytes += length + 1;
  }
  return AnswerQueries<isa, kWords>(s, q, queries, Words{copy.bytes, copy.cuts},
                                    ends, o);
}

template <Isa isa, size_t... kWords>
__attribute__((always_inline)) inline char* TakeCaseOf(
    size_t words, const unsigned char* s, const uint16_t* w, size_t queries,
    char* o, std::index_sequence<kWords...>) {
  char* result = nullptr;
  // One branch on the count of words picks the case's code.
  (void)((words == kWords &&
          ((result = TakeCase<isa, kWords>(s, w, queries, o)), true)) ||
         ...);
  return result;
}

// The most cuts a test case that this path takes has: two for each token.
constexpr size_t kMostCaseCuts =
    2 * (2 + kSmallMaxWords + 2 * kSmallMaxQueries);

// The most a test case taken writes: kSmallMaxQueries lines of the longest
// list, each with a window's block and 16 bytes more, and its blank line.
constexpr size_t kMostCaseOutput =
    kSmallMaxQueries * (WordCopy::kBytes + kWindow + 16) + 1;
// The room reserved at once in the Writer.
constexpr size_t kRoom = 2 * kMostCaseOutput;

// The windows cut first, and then at once: a block whose first test case
// is too large for this path costs it only the first few.
constexpr size_t kFirstWindows = 2;
constexpr size_t kWindowsAtOnce = 16;
// The cuts of a window's last places may be stored 8 past them, and the
// cuts of kNone's word, which no answer uses, may be read past a test
// case's: kCutsTail of them, which are kept zero past the cuts.
constexpr size_t kCutsTail = 2 * kNone + 8;
constexpr size_t kCutsRoom =
    kMostCaseCuts + kWindowsAtOnce * kWindow + kCutsTail;

template <Isa isa>
__attribute__((always_inline)) inline size_t TakeWith(std::string_view block,
                                                      Writer& out) {
  const size_t span = std::min(block.size(), kSmallSpan);
  if (span < kWindow + kSmallSlack) return 0;
  const auto* const s = reinterpret_cast<const unsigned char*>(block.data());
  // A window is cut only where kSmallSlack bytes follow it, so that the
  // blocks read from a token's first byte stay in the block.
  const size_t windows_end = span - kSmallSlack - kWindow + 1;
  CutState cutting;
  uint16_t at[kCutsRoom];
  size_t count = CutWindows<isa>(s, windows_end, kFirstWindows, cutting, at, 0);
  std::memset(at + count, 0, kCutsTail * sizeof at[0]);
  size_t first = 0;  // The first cut of the next test case.
  char* begin = nullptr;
  char* o = nullptr;
  char* room_end = nullptr;
  size_t used = 0;
  for (;;) {
    const uint16_t* const c = at + first;
    const size_t have = count - first;
    size_t words = 0, queries = 0;
    size_t case_cuts = 4;
    if (have >= 4) {
      if (!DigitPair(s, c, &words, &queries)) {
        int64_t n, m;
        if (!LongerPair<false>(s, c, &n, &m) ||
            static_cast<uint64_t>(n) > kSmallMaxWords ||
            static_cast<uint64_t>(m) > kSmallMaxQueries) {
          break;
        }
        words = static_cast<size_t>(n);
        queries = static_cast<size_t>(m);
      }
      if ((words | queries) == 0) break;
      case_cuts = 2 * (2 + words + 2 * queries);
    }
    if (have < case_cuts) {
      // The test case may go on past the windows cut: the cuts from its
      // start on move to the front, and more windows are cut.
      if (cutting.next >= windows_end) break;
      std::memmove(at, c, have * sizeof at[0]);
      first = 0;
      count =
          CutWindows<isa>(s, windows_end, kWindowsAtOnce, cutting, at, have);
      std::memset(at + count, 0, kCutsTail * sizeof at[0]);
      continue;
    }
    if (static_cast<size_t>(room_end - o) < kMostCaseOutput) {
      if (begin != nullptr) out.Commit(static_cast<size_t>(o - begin));
      begin = o = out.Reserve(kRoom);
      room_end = begin + kRoom;
    }
    char* const done =
        TakeCaseOf<isa>(words, s, c + 4, queries, o,
                        std::make_index_sequence<kSmallMaxWords + 1>());
    if (done == nullptr) break;
    o = done;
    used = c[case_cuts - 1];
    first += case_cuts;
  }
  if (begin != nullptr) out.Commit(static_cast<size_t>(o - begin));
  return used;
}

// The small-case path for each level: one body, with the cutting, the keys
// and the copies of each level.
struct TakeSmallCasesAt {
  template <Isa isa>
  __attribute__((always_inline)) static size_t Run(std::string_view block,
                                                   Writer& out) {
    return TakeWith<isa>(block, out);
  }
};

constexpr auto kTakeSmallCasesRows =
    MakeVersions<TakeSmallCasesFn, TakeSmallCasesAt, Isa::kAvx512, Isa::kAvx2,
                 Isa::kSse2, Isa::kNeon, Isa::kScalar>();

}  // namespace
}  // namespace small_cases_internal

const VersionList<TakeSmallCasesFn> kTakeSmallCasesVersions =
    ListOf(small_cases_internal::kTakeSmallCasesRows);

size_t TakeSmallCases(std::string_view block, Writer& out) {
  static const TakeSmallCasesFn take = Pick(kTakeSmallCasesVersions);
  return take(block, out);
}
