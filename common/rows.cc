#include "common/rows.h"

#include <cstring>

#include "common/pack.h"
#include "common/simd.h"
#include "common/space_bits.h"
#include "common/whitespace.h"

namespace {

#if defined(FILTERS_HAVE_X86_PACK)
// For two grids of side n laid out as rows from s[0], and block j of 16
// bytes (ten cover two grids of side 8): bit i of space[n][j] is set when
// byte i of the block leads a row. Of the block's other bytes within the
// rows, its cells, those of grid g (0 or 1) number count[g][n][j]; the
// shuffle cells[g][n][j] moves them to the front, with zeros after them, and
// they belong at at[g][n][j] in that grid.
struct RowLayouts {
  uint16_t space[9][10] = {};
  uint8_t cells[2][9][10][16] = {};
  uint8_t count[2][9][10] = {};
  uint8_t at[2][9][10] = {};
  constexpr RowLayouts() {
    for (unsigned n = 1; n <= 8; ++n) {
      unsigned copied = 0;
      for (unsigned j = 0; j < 10; ++j) {
        for (unsigned g = 0; g < 2; ++g) {
          at[g][n][j] = static_cast<uint8_t>(
              g == 0 ? copied : (copied > n * n ? copied - n * n : 0));
        }
        for (unsigned i = 0; i < 16 && 16 * j + i < 2 * n * (n + 1); ++i) {
          if ((16 * j + i) % (n + 1) == 0) {
            space[n][j] |= static_cast<uint16_t>(1u << i);
            continue;
          }
          const unsigned g = copied++ < n * n ? 0 : 1;
          cells[g][n][j][count[g][n][j]++] = static_cast<uint8_t>(i);
        }
        for (unsigned g = 0; g < 2; ++g) {
          for (unsigned k = count[g][n][j]; k < 16; ++k) {
            cells[g][n][j][k] = 0x80;
          }
        }
      }
    }
  }
};
inline constexpr RowLayouts kRowLayouts;

// Block by block, the whitespace must be where the rows put it, and then a
// shuffle moves the block's cells of each grid into place; line feeds are
// counted in the lanes of a register. The last block is looked at only as
// far as the rows go, and a store puts only zeros past a grid's cells. With the
// side known when compiling, the loop unrolls and every table entry is a
// constant.
template <size_t n>
__attribute__((target(FILTERS_TARGET_PACK), always_inline)) inline size_t
CopyRowsPackedWith(const unsigned char* s, size_t size, char* first,
                   char* second, int64_t* lines) {
  constexpr size_t kSpan = 2 * n * (n + 1);
  if (size < kSpan + 16) return 0;
  char* const grids[2] = {first, second};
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
    for (size_t g = 0; g < 2; ++g) {
      if (kRowLayouts.count[g][n][j] == 0) continue;
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(grids[g] + kRowLayouts.at[g][n][j]),
          _mm_shuffle_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                  kRowLayouts.cells[g][n][j]))));
    }
  }
  const __m128i sums = _mm_sad_epu8(feeds, _mm_setzero_si128());
  *lines += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
  return kSpan;
}
#endif

}  // namespace

namespace rows_internal {

size_t CopyRowsPortable(const unsigned char* s, size_t size, size_t side,
                        char* first, char* second, int64_t* lines) {
  const size_t span = 2 * side * (side + 1);
  if (size < span + 16) return 0;
  int64_t feeds = 0;
  for (const unsigned char* row = s; row < s + span; row += side + 1) {
    if (!IsSpace(row[0])) return 0;
    feeds += row[0] == '\n';
    for (size_t c = 1; c <= side; ++c) {
      if (IsSpace(row[c])) return 0;
    }
  }
  for (size_t r = 0; r < 2 * side; ++r) {
    char* grid = r < side ? first : second;
    std::memcpy(grid + r % side * side, s + r * (side + 1) + 1, side);
  }
  *lines += feeds;
  return span;
}

#if defined(FILTERS_HAVE_X86_PACK)
__attribute__((target(FILTERS_TARGET_PACK))) size_t CopyRowsPacked(
    const unsigned char* s, size_t size, size_t side, char* first, char* second,
    int64_t* lines) {
  switch (side) {
    case 1:
      return CopyRowsPackedWith<1>(s, size, first, second, lines);
    case 2:
      return CopyRowsPackedWith<2>(s, size, first, second, lines);
    case 3:
      return CopyRowsPackedWith<3>(s, size, first, second, lines);
    case 4:
      return CopyRowsPackedWith<4>(s, size, first, second, lines);
    case 5:
      return CopyRowsPackedWith<5>(s, size, first, second, lines);
    case 6:
      return CopyRowsPackedWith<6>(s, size, first, second, lines);
    case 7:
      return CopyRowsPackedWith<7>(s, size, first, second, lines);
    default:
      return CopyRowsPackedWith<8>(s, size, first, second, lines);
  }
}
#endif

}  // namespace rows_internal

size_t CopyRows(const unsigned char* s, size_t size, size_t side, char* first,
                char* second, int64_t* lines) {
#if defined(FILTERS_HAVE_X86_PACK)
  if (CanPack()) {
    return rows_internal::CopyRowsPacked(s, size, side, first, second, lines);
  }
#endif
  return rows_internal::CopyRowsPortable(s, size, side, first, second, lines);
}
