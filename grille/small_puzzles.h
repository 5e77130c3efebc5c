// The small-puzzle path: puzzles of a small side (grille/grid.h) taken whole
// from the input already read, without copying their cells, where they lie
// in the layout small puzzles mostly have.
//
// In that layout a puzzle of side n is a separator, the side as one digit,
// and its two grids as 2n rows, each one whitespace byte (a line feed or a
// blank) and then n non-whitespace bytes. CheckRowsFor<n, isa>(s, size)
// looks at s[0, size), right after the side: when it begins with those rows
// and holds at least kAfterRows bytes after them, it returns the bytes they
// take, 2n(n + 1), which end with the last cell; otherwise 0. Row r of the
// two grids then has its cells at s + r(n + 1) + 1, where they can be read
// in place. It is written for instruction set `isa`, and must be inlined
// into code that may run it (common/simd.h).
//
// A small-puzzle run is a PuzzleRun (grille/puzzles.h) that takes every
// puzzle in that layout from the start of the block on, and stops before the
// first that is not. It hands each to the program's Action, a type with
//   template <size_t n, Isa isa>
//   static void Write(const char* mask, const char* text, Writer& out);
// which writes what the program writes for the puzzle whose mask and text
// rows start at `mask` and `text`, n + 1 bytes apart, using no instructions
// beyond `isa`; it may read up to kAfterRows bytes past the last cell, as it
// may past the cells of a Grid. kSmallPuzzleRunVersions<Action> lists the
// run in every version, for Pick().
#ifndef GRILLE_SMALL_PUZZLES_H_
#define GRILLE_SMALL_PUZZLES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/simd.h"
#include "common/space_bits.h"
#include "common/whitespace.h"
#include "common/writer.h"
#include "grille/grid.h"
#include "grille/puzzles.h"

constexpr size_t kAfterRows = kGridPadding;
// The row check loads whole blocks of 16 bytes.
static_assert(kAfterRows >= 16);

namespace small_puzzles_internal {

// For two grids of side n laid out as rows from s[0], and block j of 16
// bytes (ten cover two grids of side 8): bit i of space[n][j] is set when
// byte i of the block leads a row.
struct RowLayouts {
  uint16_t space[kMaxSmallSide + 1][10] = {};
  constexpr RowLayouts() {
    for (unsigned n = 1; n <= kMaxSmallSide; ++n) {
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

// The row check with the side given when running, for the tests and the
// fuzz target, which check each version on its own: the run inlines
// CheckRowsFor for each side instead. A side that is not small takes
// nothing.
using CheckRowsFn = size_t (*)(const unsigned char* s, size_t size,
                               size_t side);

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

// Each turn takes a separator, a side of one digit and the rows after it. A
// byte that is no small side's digit is a side ForSmallSide takes nothing
// for, and ends the run as rows out of place do.
template <Isa isa, typename Action>
__attribute__((always_inline)) inline size_t TakeSmallPuzzlesWith(
    std::string_view block, Writer& out, int64_t* puzzles) {
  const auto* const s = reinterpret_cast<const unsigned char*>(block.data());
  size_t at = 0;
  int64_t taken = 0;
  while (block.size() - at >= 2 && IsSpace(s[at])) {
    const unsigned char* const rows = s + at + 2;
    const size_t size = block.size() - at - 2;
    const size_t used = ForSmallSide(
        s[at + 1] - size_t{'0'}, [&](auto side) __attribute__((always_inline)) {
          constexpr size_t n = decltype(side)::value;
          const size_t span = CheckRowsFor<n, isa>(rows, size);
          if (span != 0) {
            const char* const mask = reinterpret_cast<const char*>(rows) + 1;
            Action::template Write<n, isa>(mask, mask + n * (n + 1), out);
          }
          return span;
        });
    if (used == 0) break;
    at += 2 + used;
    ++taken;
  }
  *puzzles = taken;
  return at;
}

template <typename Action>
size_t TakeSmallPuzzlesScalar(std::string_view block, Writer& out,
                              int64_t* puzzles) {
  return TakeSmallPuzzlesWith<Isa::kScalar, Action>(block, out, puzzles);
}

#if defined(TOKENSIFT_HAVE_X86_SIMD)
template <typename Action>
size_t TakeSmallPuzzlesSse2(std::string_view block, Writer& out,
                            int64_t* puzzles) {
  return TakeSmallPuzzlesWith<Isa::kSse2, Action>(block, out, puzzles);
}

template <typename Action>
__attribute__((target(TOKENSIFT_TARGET_SSSE3))) size_t TakeSmallPuzzlesSsse3(
    std::string_view block, Writer& out, int64_t* puzzles) {
  return TakeSmallPuzzlesWith<Isa::kSsse3, Action>(block, out, puzzles);
}
#endif

}  // namespace small_puzzles_internal

template <typename Action>
inline constexpr Version<PuzzleRun> kSmallPuzzleRunVersions[] = {
#if defined(TOKENSIFT_HAVE_X86_SIMD)
    {"ssse3", Isa::kSsse3,
     small_puzzles_internal::TakeSmallPuzzlesSsse3<Action>},
    {"sse2", Isa::kSse2, small_puzzles_internal::TakeSmallPuzzlesSse2<Action>},
#endif
    {"scalar", Isa::kScalar,
     small_puzzles_internal::TakeSmallPuzzlesScalar<Action>},
};

#endif  // GRILLE_SMALL_PUZZLES_H_
