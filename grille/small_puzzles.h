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
// s[0, size) holds fewer than kAfterRows bytes after them (it loads, and the
// decoder reads the cells in place with, whole blocks), it returns 0.
//
// CheckRowsFor<n, isa> is the check for a side known when compiling, in the
// version for instruction set `isa`, for code that takes many puzzles in one
// loop; it must be inlined into code that may run `isa` (common/simd.h).
#ifndef GRILLE_SMALL_PUZZLES_H_
#define GRILLE_SMALL_PUZZLES_H_

#include <cstddef>
#include <cstdint>

#include "common/simd.h"
#include "common/space_bits.h"
#include "common/whitespace.h"

constexpr size_t kAfterRows = 16;

size_t CheckRows(const unsigned char* s, size_t size, size_t side);

using CheckRowsFn = size_t (*)(const unsigned char* s, size_t size,
                               size_t side);

// The versions CheckRows picks from, declared so that tests can check each.
namespace small_puzzles_internal {
size_t CheckRowsScalar(const unsigned char* s, size_t size, size_t side);
#if defined(TOKENSIFT_HAVE_X86_SIMD)
size_t CheckRowsSse2(const unsigned char* s, size_t size, size_t side);
size_t CheckRowsSsse3(const unsigned char* s, size_t size, size_t side);
#endif
}  // namespace small_puzzles_internal

inline constexpr Version<CheckRowsFn> kCheckRowsVersions[] = {
#if defined(TOKENSIFT_HAVE_X86_SIMD)
    {"ssse3", Isa::kSsse3, small_puzzles_internal::CheckRowsSsse3},
    {"sse2", Isa::kSse2, small_puzzles_internal::CheckRowsSse2},
#endif
    {"scalar", Isa::kScalar, small_puzzles_internal::CheckRowsScalar},
};

namespace small_puzzles_internal {

// For two grids of side n laid out as rows from s[0], and block j of 16
// bytes (ten cover two grids of side 8): bit i of space[n][j] is set when
// byte i of the block leads a row.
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

// Bit i is set when byte i of the 16 at p is whitespace.
template <Isa isa>
unsigned SpaceBits16(const unsigned char* p);

template <>
inline unsigned SpaceBits16<Isa::kScalar>(const unsigned char* p) {
  unsigned bits = 0;
  for (unsigned i = 0; i < 16; ++i) bits |= unsigned{IsSpace(p[i])} << i;
  return bits;
}

#if defined(TOKENSIFT_HAVE_X86_SIMD)
template <>
inline unsigned SpaceBits16<Isa::kSse2>(const unsigned char* p) {
  return SpaceBitsSse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

template <>
__attribute__((target(TOKENSIFT_TARGET_SSSE3))) inline unsigned
SpaceBits16<Isa::kSsse3>(const unsigned char* p) {
  return SpaceBitsSsse3(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
#endif

}  // namespace small_puzzles_internal

// Block by block, the whitespace must be where the rows put it; the last
// block is looked at only as far as the rows go.
template <size_t n, Isa isa>
__attribute__((always_inline)) inline size_t CheckRowsFor(
    const unsigned char* s, size_t size) {
  using small_puzzles_internal::kRowLayouts;
  constexpr size_t kSpan = 2 * n * (n + 1);
  if (size < kSpan + kAfterRows) return 0;
  for (size_t j = 0; 16 * j < kSpan; ++j) {
    const size_t rest = kSpan - 16 * j;
    const unsigned looked_at = rest >= 16 ? 0xffff : (1u << rest) - 1;
    if ((small_puzzles_internal::SpaceBits16<isa>(s + 16 * j) ^
         kRowLayouts.space[n][j]) &
        looked_at) {
      return 0;
    }
  }
  return kSpan;
}

#endif  // GRILLE_SMALL_PUZZLES_H_
