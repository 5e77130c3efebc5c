// The six whitespace bytes that separate tokens: blank, tab, line feed,
// vertical tab, form feed and carriage return. Every other byte, NUL and
// 0x80 to 0xFF included, belongs to a token.
#ifndef COMMON_WHITESPACE_H_
#define COMMON_WHITESPACE_H_

#include <initializer_list>

#include "common/simd.h"

namespace whitespace_internal {

struct ByteClasses {
  bool space[256] = {};
  constexpr ByteClasses() {
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) space[c] = true;
  }
};

inline constexpr ByteClasses kClasses;

}  // namespace whitespace_internal

inline bool IsSpace(unsigned char c) {
  return whitespace_internal::kClasses.space[c];
}
inline bool IsSpace(char c) { return IsSpace(static_cast<unsigned char>(c)); }

#if defined(FILTERS_HAVE_SSE2)
// Bit i set for each whitespace byte among the 16 bytes of v.
inline unsigned SpaceMask(__m128i v) {
  // Tab to carriage return are the bytes 9 to 13: less than 5 once 9 is
  // taken away, as unsigned bytes.
  const __m128i low = _mm_sub_epi8(v, _mm_set1_epi8(9));
  const __m128i space =
      _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(low, _mm_set1_epi8(4)), low),
                   _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
  return static_cast<unsigned>(_mm_movemask_epi8(space));
}

// The same for the 16 bytes at p.
inline unsigned SpaceMask16(const unsigned char* p) {
  return SpaceMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
#endif

#endif  // COMMON_WHITESPACE_H_
