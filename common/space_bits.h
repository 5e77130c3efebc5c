// Whitespace and line feeds among the 16 bytes of a block, as bits: where
// every SIMD copy of cells starts. Bit i of a result is set for byte i.
// SpaceBits needs only SSE2; SpaceBitsPacked gives the same bits in fewer
// steps and, like the functions of common/pack.h, may be called only from
// code compiled for TOKENSIFT_TARGET_PACK.
#ifndef COMMON_SPACE_BITS_H_
#define COMMON_SPACE_BITS_H_

#include "common/pack.h"
#include "common/simd.h"

#if defined(TOKENSIFT_HAVE_SSE2)
// Bit i set for each whitespace byte of the block.
inline unsigned SpaceBits(__m128i v) {
  // Tab to carriage return are the bytes 9 to 13: less than 5 once 9 is
  // taken away, as unsigned bytes.
  __m128i low = _mm_sub_epi8(v, _mm_set1_epi8(9));
  __m128i space =
      _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(low, _mm_set1_epi8(4)), low),
                   _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
  return static_cast<unsigned>(_mm_movemask_epi8(space));
}

#if defined(TOKENSIFT_HAVE_X86_PACK)
// SpaceBits in three steps where a shuffle is at hand: the six whitespace
// bytes have six different low nibbles, so shuffling a table by the low
// nibble gives back each whitespace byte itself and, for any other byte, a
// byte that differs from it (one with its top bit set shuffles to 0).
__attribute__((target(TOKENSIFT_TARGET_PACK))) inline unsigned SpaceBitsPacked(
    __m128i v) {
  const __m128i by_nibble = _mm_setr_epi8(' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t',
                                          '\n', '\v', '\f', '\r', 0, 0);
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_shuffle_epi8(by_nibble, v), v)));
}
#endif

inline unsigned FeedBits(__m128i v) {
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
}
#endif

#endif  // COMMON_SPACE_BITS_H_
