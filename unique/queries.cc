#include "unique/queries.h"

#include <algorithm>
#include <cstring>

#include "common/digits.h"
#include "common/space_bits.h"
#include "common/whitespace.h"

namespace {

// Stores the query (a, b), each of at most seven digits, if it is the
// empty range or lies within the n words, and says whether it did.
inline bool Keep(uint64_t a, uint64_t b, uint64_t n, Range* range) {
  if (b + 1 == a || (a <= b && b < n)) {
    *range = {static_cast<uint32_t>(a), static_cast<uint32_t>(b)};
    return true;
  }
  return false;
}

// Reads one integer after its whitespace; ShortDigits needs eight bytes,
// and the token must end at whitespace inside them.
inline bool NextShort(const char** at, const char* end, uint64_t* value) {
  const char* q = *at;
  while (q < end && IsSpace(*q)) ++q;
  if (end - q < 8) return false;
  const size_t digits = ShortDigits(q, value);
  if (digits == 0 || digits == 8 || !IsSpace(q[digits])) return false;
  *at = q + digits;
  return true;
}

// Takes the one query at *at into `*range` and moves *at past it, or leaves
// both as they were.
inline bool TakeOne(const char** at, const char* end, uint64_t n,
                    Range* range) {
  const char* q = *at;
  uint64_t a = 0, b = 0;
  if (!NextShort(&q, end, &a) || !NextShort(&q, end, &b) ||
      !Keep(a, b, n, range)) {
    return false;
  }
  *at = q;
  return true;
}

// Ends a take that stands at p: returns the count of queries taken, with
// the bytes they used in `*used`.
inline size_t Ended(std::string_view bytes, const char* p, size_t taken,
                    size_t* used) {
  *used = static_cast<size_t>(p - bytes.data());
  return taken;
}

// Takes the queries left, up to `most` in all, one at a time from p on, as
// the Scalar version does, and ends the take.
inline size_t TakeRest(std::string_view bytes, const char* p, uint64_t n,
                       size_t most, Range* ranges, size_t taken, size_t* used) {
  const char* const end = bytes.data() + bytes.size();
  while (taken < most && TakeOne(&p, end, n, &ranges[taken])) ++taken;
  return Ended(bytes, p, taken, used);
}

// The taking of queries for each level, each with a body of its own.
struct TakeQueriesAt {
  template <Isa isa>
  static size_t Run(std::string_view bytes, uint64_t n, size_t most,
                    Range* ranges, size_t* used);
};

template <>
inline size_t TakeQueriesAt::Run<Isa::kScalar>(std::string_view bytes,
                                               uint64_t n, size_t most,
                                               Range* ranges, size_t* used) {
  return TakeRest(bytes, bytes.data(), n, most, ranges, 0, used);
}

#if defined(TOKENSIFT_HAVE_X86_SIMD)

// The bytes of a window, one bit each: bit i for byte i.
struct Window {
  uint64_t digits;
  uint64_t spaces;
};

constexpr size_t kWindow = 64;

struct HalfWindow {
  uint32_t digits;
  uint32_t spaces;
};

TOKENSIFT_TARGET(kAvx2) inline HalfWindow LookAt32(const char* p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  // A byte less '0' is a digit when it is at most 9 as an unsigned byte.
  const __m256i less_zero = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
  const __m256i digits = _mm256_cmpeq_epi8(
      _mm256_min_epu8(less_zero, _mm256_set1_epi8(9)), less_zero);
  return {static_cast<uint32_t>(_mm256_movemask_epi8(digits)),
          SpaceBitsAvx2(v)};
}

TOKENSIFT_TARGET(kAvx2) inline Window LookAt(const char* p) {
  const HalfWindow low = LookAt32(p);
  const HalfWindow high = LookAt32(p + 32);
  return {low.digits | uint64_t{high.digits} << 32,
          low.spaces | uint64_t{high.spaces} << 32};
}

// The values of two runs of one to seven digits, at a and at b, each with
// eight bytes readable: DigitsValue for both at once, one integer in each
// half of a vector.
TOKENSIFT_TARGET(kAvx2)
inline void PairValues(const char* a, unsigned a_digits, const char* b,
                       unsigned b_digits, uint64_t* a_value,
                       uint64_t* b_value) {
  // Shifting each run's digits to the top of its eight bytes fills the rest
  // with zeros, which read as leading zeros; then neighbours combine: digit
  // pairs, pairs of pairs, and the halves.
  uint64_t a_bytes, b_bytes;
  std::memcpy(&a_bytes, a, sizeof a_bytes);
  std::memcpy(&b_bytes, b, sizeof b_bytes);
  const __m128i digits = _mm_sllv_epi64(
      _mm_xor_si128(_mm_set_epi64x(static_cast<long long>(b_bytes),
                                   static_cast<long long>(a_bytes)),
                    _mm_set1_epi8('0')),
      _mm_set_epi64x(8 * (8 - b_digits), 8 * (8 - a_digits)));
  const __m128i pairs = _mm_maddubs_epi16(
      digits, _mm_set1_epi16(static_cast<short>(1 << 8 | 10)));
  const __m128i quads = _mm_madd_epi16(pairs, _mm_set1_epi32(1 << 16 | 100));
  const __m128i halves = _mm_packus_epi32(quads, quads);
  const __m128i values =
      _mm_madd_epi16(halves, _mm_set1_epi32(1 << 16 | 10000));
  const uint64_t both = static_cast<uint64_t>(_mm_cvtsi128_si64(values));
  *a_value = both & 0xffffffff;
  *b_value = both >> 32;
}

template <>
TOKENSIFT_TARGET(kAvx2)
inline size_t TakeQueriesAt::Run<Isa::kAvx2>(std::string_view bytes, uint64_t n,
                                             size_t most, Range* ranges,
                                             size_t* used) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  size_t taken = 0;
  // An integer's eight bytes may reach past the window, so a window is
  // looked at only where eight more bytes follow it.
  while (taken < most && static_cast<size_t>(end - p) >= kWindow + 8) {
    const Window w = LookAt(p);
    // Where each run of digits starts, and the byte just after each run
    // that ends in the window. Bit 0 starts a run when it is a digit, as a
    // query never starts in the middle of a token.
    uint64_t starts = w.digits & ~(w.digits << 1);
    uint64_t stops = ~w.digits & (w.digits << 1);
    // Up to the first byte that is neither, every token is an integer and
    // every run of digits is ended by whitespace.
    const uint64_t others = ~(w.digits | w.spaces);
    const unsigned limit =
        others == 0 ? kWindow : static_cast<unsigned>(_tzcnt_u64(others));
    unsigned at = 0;
    while (taken < most) {
      // A query is whole in the window when its second integer ends in
      // it, before any other byte.
      const uint64_t later_stops = _blsr_u64(stops);
      if (later_stops == 0) break;
      const unsigned a_start = static_cast<unsigned>(_tzcnt_u64(starts));
      const unsigned a_stop = static_cast<unsigned>(_tzcnt_u64(stops));
      const uint64_t later_starts = _blsr_u64(starts);
      const unsigned b_start = static_cast<unsigned>(_tzcnt_u64(later_starts));
      const unsigned b_stop = static_cast<unsigned>(_tzcnt_u64(later_stops));
      // From one to seven digits each.
      const unsigned a_digits = a_stop - a_start;
      const unsigned b_digits = b_stop - b_start;
      if (b_stop >= limit || ((a_digits - 1) | (b_digits - 1)) >= 7) break;
      uint64_t a, b;
      PairValues(p + a_start, a_digits, p + b_start, b_digits, &a, &b);
      if (!Keep(a, b, n, &ranges[taken])) break;
      ++taken;
      at = b_stop;
      starts = _blsr_u64(later_starts);
      stops = _blsr_u64(later_stops);
    }
    if (at > 0) {
      // The query that did not fit is looked at again from its start.
      p += at;
      continue;
    }
    // It does not fit in a window of its own either, or it is no plain
    // query: the scalar step decides.
    if (taken == most || !TakeOne(&p, end, n, &ranges[taken])) {
      return Ended(bytes, p, taken, used);
    }
    ++taken;
  }
  return TakeRest(bytes, p, n, most, ranges, taken, used);
}

// The place of the stop of token k (from 0) among `stops`.
TOKENSIFT_TARGET(kAvx2) inline size_t StopOf(size_t k, uint64_t stops) {
  return static_cast<size_t>(_tzcnt_u64(_pdep_u64(uint64_t{1} << k, stops)));
}

// The four queries of the tokens `token` to `token` + 7 of the window `v`,
// whose starts and stops are start_at and stop_at: their ranges, as Range
// lays them out, and in `kept` bit 2k set when query k is plain (its
// integers of one to seven digits, which `short_tokens` tells, and its range
// empty or within the n words).
struct FourQueries {
  __m256i ranges;
  unsigned kept;
};

TOKENSIFT_TARGET(kAvx512)
inline FourQueries ReadFour(__m512i v, __m512i start_at, __m512i stop_at,
                            size_t token, uint64_t n, uint64_t short_tokens) {
  // The unmasked forms of some instructions start from an undefined vector,
  // which GCC 12 takes for an uninitialized one; masks that keep every lane
  // give the same instructions.
  constexpr __mmask64 kAll = ~__mmask64{0};
  constexpr __mmask8 kAllLanes = 0xff;
  // Byte i of a lane of eight reads token i / 8, at its stop less 8 - i % 8.
  const __m512i lane_byte = _mm512_set1_epi64(0x0706050403020100);
  const __m512i pick =
      _mm512_add_epi8(_mm512_set_epi64(0x0707070707070707, 0x0606060606060606,
                                       0x0505050505050505, 0x0404040404040404,
                                       0x0303030303030303, 0x0202020202020202,
                                       0x0101010101010101, 0),
                      _mm512_set1_epi8(static_cast<char>(token)));
  const __m512i first = _mm512_maskz_permutexvar_epi8(kAll, pick, start_at);
  const __m512i at = _mm512_sub_epi8(
      _mm512_add_epi8(_mm512_maskz_permutexvar_epi8(kAll, pick, stop_at),
                      lane_byte),
      _mm512_set1_epi8(8));
  const __mmask64 inside = _mm512_cmpge_epi8_mask(at, first);
  const __m512i figures =
      _mm512_maskz_sub_epi8(inside, _mm512_maskz_permutexvar_epi8(kAll, at, v),
                            _mm512_set1_epi8('0'));
  const __m512i twos = _mm512_maddubs_epi16(
      figures, _mm512_set1_epi16(static_cast<short>(1 << 8 | 10)));
  const __m512i fours =
      _mm512_madd_epi16(twos, _mm512_set1_epi32(1 << 16 | 100));
  const __m512i values = _mm512_add_epi64(
      _mm512_maskz_mul_epu32(kAllLanes, fours, _mm512_set1_epi64(10000)),
      _mm512_maskz_srli_epi64(kAllLanes, fours, 32));
  // Each even lane holds a query's a, and its b is the lane after.
  const __m512i b = _mm512_maskz_alignr_epi64(kAllLanes, values, values, 1);
  const unsigned kept =
      (_mm512_cmpeq_epi64_mask(_mm512_add_epi64(b, _mm512_set1_epi64(1)),
                               values) |
       (_mm512_cmple_epu64_mask(values, b) &
        _mm512_cmplt_epu64_mask(
            b, _mm512_set1_epi64(static_cast<long long>(n))))) &
      static_cast<unsigned>(short_tokens >> token) &
      static_cast<unsigned>(short_tokens >> (token + 1)) & 0x55;
  return {_mm512_maskz_cvtepi64_epi32(kAllLanes, values), kept};
}

// The Avx512 version cuts a whole window at once. The places where its runs
// of digits start, and the whitespace bytes that end them, are compressed
// into two vectors of bytes, so that token k starts at byte k of one and
// stops at byte k of the other. Eight tokens, four queries, then go
// together: a byte permute of the window sets each token's digits at the
// end of a lane of eight bytes, zeros before them, and the lanes are
// combined as in PairValues, so that no step waits on the query before it.
// The next window starts at the end of the last query of this one, which the
// stops alone tell, so that it does not wait for the values either.
template <>
TOKENSIFT_TARGET(kAvx512)
inline size_t TakeQueriesAt::Run<Isa::kAvx512>(std::string_view bytes,
                                               uint64_t n, size_t most,
                                               Range* ranges, size_t* used) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  size_t taken = 0;
  alignas(64) uint8_t places[kWindow];
  for (uint8_t i = 0; i < kWindow; ++i) places[i] = i;
  const __m512i iota = _mm512_load_si512(places);
  const __m512i zero_char = _mm512_set1_epi8('0');
  while (taken < most && static_cast<size_t>(end - p) >= kWindow + 8) {
    const __m512i v = _mm512_loadu_si512(p);
    const uint64_t digits = _mm512_cmplt_epu8_mask(
        _mm512_sub_epi8(v, zero_char), _mm512_set1_epi8(10));
    const uint64_t spaces = SpaceBitsAvx512(v);
    // Up to the first byte that is neither, every token is an integer.
    const uint64_t others = ~(digits | spaces);
    const uint64_t before = (others - 1) & ~others;
    const uint64_t starts = digits & ~(digits << 1) & before;
    const uint64_t stops = spaces & (digits << 1) & before;
    const size_t tokens = static_cast<size_t>(_mm_popcnt_u64(stops));
    const size_t pairs = std::min(tokens / 2, most - taken);
    if (pairs > 0) {
      const __m512i start_at = _mm512_maskz_compress_epi8(starts, iota);
      const __m512i stop_at = _mm512_maskz_compress_epi8(stops, iota);
      // Bit k is set when token k has one to seven digits.
      const uint64_t short_tokens = _mm512_cmplt_epu8_mask(
          _mm512_sub_epi8(_mm512_sub_epi8(stop_at, start_at),
                          _mm512_set1_epi8(1)),
          _mm512_set1_epi8(7));
      // Two groups of four at a time, stored whole into the room past
      // `most`: a window nearly always holds four to eight queries, and so
      // takes no branch that its count decides.
      for (size_t done = 0; done < pairs; done += 8) {
        const FourQueries low =
            ReadFour(v, start_at, stop_at, 2 * done, n, short_tokens);
        const FourQueries high =
            ReadFour(v, start_at, stop_at, 2 * done + 8, n, short_tokens);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&ranges[taken + done]),
                            low.ranges);
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(&ranges[taken + done + 4]), high.ranges);
        const size_t count = std::min<size_t>(8, pairs - done);
        const size_t good = std::min<size_t>(
            _tzcnt_u32((~(low.kept | high.kept << 8) & 0x5555) | 0x10000) / 2,
            count);
        if (good < count) {
          // A query that is not plain ends the take, after the last one
          // that is.
          taken += done + good;
          if (done + good > 0) p += StopOf(2 * (done + good) - 1, stops);
          return Ended(bytes, p, taken, used);
        }
      }
      taken += pairs;
      p += StopOf(2 * pairs - 1, stops);
      continue;
    }
    if (taken == most || !TakeOne(&p, end, n, &ranges[taken])) {
      return Ended(bytes, p, taken, used);
    }
    ++taken;
  }
  return TakeRest(bytes, p, n, most, ranges, taken, used);
}

#endif  // TOKENSIFT_HAVE_X86_SIMD

constexpr auto kTakeQueriesRows =
    MakeVersions<TakeQueriesFn, TakeQueriesAt, Isa::kAvx512, Isa::kAvx2,
                 Isa::kScalar>();

}  // namespace

const VersionList<TakeQueriesFn> kTakeQueriesVersions =
    ListOf(kTakeQueriesRows);

size_t TakeQueries(std::string_view bytes, uint64_t n, size_t most,
                   Range* ranges, size_t* used) {
  static const TakeQueriesFn take = Pick(kTakeQueriesVersions);
  return take(bytes, n, most, ranges, used);
}
