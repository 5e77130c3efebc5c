// CheckRows: whether a small puzzle's grids lie in the input in the layout
// they mostly have, behind readSmallPuzzle.
//
// CheckRows looks at two grids of side n, 1 to 8, one after the other (a
// puzzle's mask and text), from s, right after the token before them: they
// are laid out as small grids mostly are when s begins with 2n rows, each
// one whitespace byte (a line feed or a blank) and then n non-whitespace
// bytes. Then row r of the two grids has its cells at s + r(n + 1) + 1, where
// the grids can be read in place; CheckRows adds the line feeds among those
// bytes to `*lines` and returns the number of bytes they take, 2n(n + 1),
// which end with the last cell. Otherwise, or when s[0, size) holds fewer
// than 16 bytes after them (it loads, and the decoder reads the cells in
// place with, whole blocks), it returns 0 and leaves `*lines` alone.
// CheckRowsPacked, like CopyCellsPacked, exists only with
// TOKENSIFT_HAVE_X86_PACK and runs only when CanPack() holds.
#ifndef COMMON_ROWS_H_
#define COMMON_ROWS_H_

#include <cstddef>
#include <cstdint>

#include "common/pack.h"
#include "common/space_bits.h"

size_t CheckRows(const unsigned char* s, size_t size, size_t side,
                 int64_t* lines);

// The versions CheckRows picks from, declared so that tests can check each.
namespace rows_internal {
size_t CheckRowsPortable(const unsigned char* s, size_t size, size_t side,
                         int64_t* lines);
size_t CheckRowsPacked(const unsigned char* s, size_t size, size_t side,
                       int64_t* lines);
}  // namespace rows_internal

#if defined(TOKENSIFT_HAVE_X86_PACK)
// For two grids of side n laid out as rows from s[0], and block j of 16
// bytes (ten cover two grids of side 8): bit i of space[n][j] is set when
// byte i of the block leads a row.
namespace rows_internal {

struct RowLayouts {
  uint16_t space[9][10] = {};
  constexpr RowLayouts() {
    for (unsigned n = 1; n <= 8; ++n) {
      for (unsigned i = 0; i < 2 * n * (n + 1); ++i) {
        if (i % (n + 1) == 0) {
          space[n][i / 16] |= static_cast<uint16_t>(1u << (i % 16));
        }
      }
    }
  }
};
inline constexpr RowLayouts kRowLayouts;

}  // namespace rows_internal

// CheckRowsPacked for a side n known when compiling, for callers that check
// many puzzles in one loop compiled for TOKENSIFT_TARGET_PACK. Block by block,
// the whitespace must be where the rows put it; line feeds are counted in
// the lanes of a register. The last block is looked at only as far as the
// rows go. The loop unrolls and every table entry is a constant.
template <size_t n>
__attribute__((target(TOKENSIFT_TARGET_PACK), always_inline)) inline size_t
CheckRowsPackedFor(const unsigned char* s, size_t size, int64_t* lines) {
  using rows_internal::kRowLayouts;
  constexpr size_t kSpan = 2 * n * (n + 1);
  if (size < kSpan + 16) return 0;
  const __m128i feed = _mm_set1_epi8('\n');
  __m128i feeds = _mm_setzero_si128();
  for (size_t j = 0; 16 * j < kSpan; ++j) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * j));
    const size_t rest = kSpan - 16 * j;
    const unsigned looked_at = rest >= 16 ? 0xffff : (1u << rest) - 1;
    if ((SpaceBitsPacked(v) ^ kRowLayouts.space[n][j]) & looked_at) return 0;
    __m128i feed_bytes = _mm_cmpeq_epi8(v, feed);
    if (rest < 16) {
      feed_bytes = _mm_and_si128(
          feed_bytes, _mm_cmplt_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                                   10, 11, 12, 13, 14, 15),
                                     _mm_set1_epi8(static_cast<char>(rest))));
    }
    feeds = _mm_sub_epi8(feeds, feed_bytes);
  }
  const __m128i sums = _mm_sad_epu8(feeds, _mm_setzero_si128());
  *lines += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
  return kSpan;
}
#endif

#endif  // COMMON_ROWS_H_
