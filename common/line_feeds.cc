#include "common/line_feeds.h"

namespace {

// The count for each level, each with a body of its own.
struct CountLineFeedsAt {
  template <Isa isa>
  static int64_t Run(const char* begin, const char* end);
};

template <>
inline int64_t CountLineFeedsAt::Run<Isa::kScalar>(const char* begin,
                                                   const char* end) {
  int64_t feeds = 0;
  for (const char* p = begin; p < end; ++p) feeds += *p == '\n';
  return feeds;
}

#if defined(TOKENSIFT_HAVE_X86_SIMD)
// A lane of a byte counter holds 255 at most, so the counters are summed
// into 64-bit ones (psadbw) after every 255 blocks; a block's compare gives
// -1 for a line feed, which subtracting adds.
template <>
inline int64_t CountLineFeedsAt::Run<Isa::kSse2>(const char* begin,
                                                 const char* end) {
  const __m128i feed = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  __m128i sums = zero;
  const char* p = begin;
  while (end - p >= 16) {
    __m128i counts = zero;
    for (int blocks = 0; blocks < 255 && end - p >= 16; ++blocks, p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v, feed));
    }
    sums = _mm_add_epi64(sums, _mm_sad_epu8(counts, zero));
  }
  const int64_t feeds = _mm_cvtsi128_si64(sums) +
                        _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
  return feeds + Run<Isa::kScalar>(p, end);
}

template <>
TOKENSIFT_TARGET(kAvx2)
inline int64_t CountLineFeedsAt::Run<Isa::kAvx2>(const char* begin,
                                                 const char* end) {
  const __m256i feed = _mm256_set1_epi8('\n');
  const __m256i zero = _mm256_setzero_si256();
  __m256i sums = zero;
  const char* p = begin;
  // Four blocks of 32 bytes a step, so that the loop costs little beside
  // the compares.
  while (end - p >= 128) {
    __m256i counts = zero;
    for (int steps = 0; steps < 63 && end - p >= 128; ++steps, p += 128) {
      const __m256i* v = reinterpret_cast<const __m256i*>(p);
      const __m256i a = _mm256_cmpeq_epi8(_mm256_loadu_si256(v), feed);
      const __m256i b = _mm256_cmpeq_epi8(_mm256_loadu_si256(v + 1), feed);
      const __m256i c = _mm256_cmpeq_epi8(_mm256_loadu_si256(v + 2), feed);
      const __m256i d = _mm256_cmpeq_epi8(_mm256_loadu_si256(v + 3), feed);
      counts = _mm256_sub_epi8(counts, _mm256_add_epi8(_mm256_add_epi8(a, b),
                                                       _mm256_add_epi8(c, d)));
    }
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(counts, zero));
  }
  const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums),
                                     _mm256_extracti128_si256(sums, 1));
  const int64_t feeds = _mm_cvtsi128_si64(half) +
                        _mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half));
  return feeds + Run<Isa::kSse2>(p, end);
}
#endif

#if defined(TOKENSIFT_HAVE_NEON)
// As the Sse2 version, four blocks of 16 bytes a step: a compare gives 0xff
// for a line feed, which subtracting adds to a byte counter, and the
// counters are summed into wider ones after every 63 steps.
template <>
inline int64_t CountLineFeedsAt::Run<Isa::kNeon>(const char* begin,
                                                 const char* end) {
  const uint8x16_t feed = vdupq_n_u8('\n');
  uint64_t feeds = 0;
  const char* p = begin;
  while (end - p >= 64) {
    uint8x16_t counts = vdupq_n_u8(0);
    for (int steps = 0; steps < 63 && end - p >= 64; ++steps, p += 64) {
      const uint8x16x4_t v = vld1q_u8_x4(reinterpret_cast<const uint8_t*>(p));
      counts = vsubq_u8(
          counts,
          vaddq_u8(
              vaddq_u8(vceqq_u8(v.val[0], feed), vceqq_u8(v.val[1], feed)),
              vaddq_u8(vceqq_u8(v.val[2], feed), vceqq_u8(v.val[3], feed))));
    }
    feeds += vaddlvq_u8(counts);
  }
  return static_cast<int64_t>(feeds) + Run<Isa::kScalar>(p, end);
}
#endif

constexpr auto kCountLineFeedsRows =
    MakeVersions<CountLineFeedsFn, CountLineFeedsAt, Isa::kAvx2, Isa::kSse2,
                 Isa::kNeon, Isa::kScalar>();

}  // namespace

const VersionList<CountLineFeedsFn> kCountLineFeedsVersions =
    ListOf(kCountLineFeedsRows);

int64_t CountLineFeeds(const char* begin, const char* end) {
  static const CountLineFeedsFn count = Pick(kCountLineFeedsVersions);
  return count(begin, end);
}
