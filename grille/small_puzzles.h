// CheckRows: whether a small puzzle's grids lie in the input in the layout
// they mostly have, behind readSmallPuzzle.
//
// CheckRows looks at two grids of side n, 1 to 8, one after the other (a
// puzzle's mask and text), from s, right after the token before them: they
// are laid out as small grids mostly are when s begins with 2n rows, each
// one whitespace byte (a line feed or a blank) and then n non-whitespace
// bytes. Then row r of the two grids has its cells at s + r(n + 1) + 1, where
// the grids can be read in place; CheckRows returns the number of bytes they
// take, 2n(n + 1), which end with the last cell. Otherwise, or when
// s[0, size) holds fewer than 16 bytes after them (it loads, and the decoder
// reads the cells in place with, whole blocks), it returns 0.
#ifndef GRILLE_SMALL_PUZZLES_H_
#define GRILLE_SMALL_PUZZLES_H_

#include <cstddef>
#include <cstdint>

#include "common/simd.h"
#include "common/space_bits.h"

size_t CheckRows(const unsigned char* s, size_t size, size_t side);

using CheckRowsFn = size_t (*)(const unsigned char* s, size_t size,
                               size_t side);

// The versions CheckRows picks from, declared so that tests can check each.
namespace rows_internal {
size_t CheckRowsScalar(const unsigned char* s, size_t size, size_t side);
#if defined(TOKENSIFT_HAVE_X86_SIMD)
size_t CheckRowsSsse3(const unsigned char* s, size_t size, size_t side);
#endif
}  // namespace rows_internal

inline constexpr Version<CheckRowsFn> kCheckRowsVersions[] = {
#if defined(TOKENSIFT_HAVE_X86_SIMD)
    {"ssse3", Isa::kSsse3, rows_internal::CheckRowsSsse3},
#endif
    {"scalar", Isa::kScalar, rows_internal::CheckRowsScalar},
};

#if defined(TOKENSIFT_HAVE_X86_SIMD)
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

// CheckRowsSsse3 for a side n known when compiling, for callers that check
// many puzzles in one loop compiled for TOKENSIFT_TARGET_SSSE3. Block by
// block, the whitespace must be where the rows put it. The last block is
// looked at only as far as the rows go. The loop unrolls and every table
// entry is a constant.
template <size_t n>
__attribute__((target(TOKENSIFT_TARGET_SSSE3), always_inline)) inline size_t
CheckRowsSsse3For(const unsigned char* s, size_t size) {
  using rows_internal::kRowLayouts;
  constexpr size_t kSpan = 2 * n * (n + 1);
  if (size < kSpan + 16) return 0;
  for (size_t j = 0; 16 * j < kSpan; ++j) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * j));
    const size_t rest = kSpan - 16 * j;
    const unsigned looked_at = rest >= 16 ? 0xffff : (1u << rest) - 1;
    if ((SpaceBitsSsse3(v) ^ kRowLayouts.space[n][j]) & looked_at) return 0;
  }
  return kSpan;
}
#endif

#endif  // GRILLE_SMALL_PUZZLES_H_
