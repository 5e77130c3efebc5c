// The decoding of grille: the text bytes that show through the card.
//
// The card lies over the text in four positions: as it lies, mirrored left
// to right, turned by a half turn, mirrored top to bottom. For each in turn,
// the decoding writes in reading order each text byte whose paired mask cell
// is a hole (the byte 'O'); then '\n'.
//
// WriteDecoded does that for a puzzle read into two Grids, and is the
// PuzzleAction of grille (grille/puzzles.h); it leaves the mask's cells
// overwritten with a map of its holes. It runs the fastest version this
// processor has (common/simd.h); the versions are declared so that tests can
// check each against the others. DecodeShown does the same for a small
// puzzle that grille's small-puzzle run (grille/small_puzzles.h) shows where
// it lies in the input, with the kernels of the run's version.
#ifndef GRILLE_DECODER_H_
#define GRILLE_DECODER_H_

#include <cstddef>
#include <cstdint>

#include "common/pack.h"
#include "common/simd.h"
#include "common/writer.h"
#include "grille/grid.h"

void WriteDecoded(Grid& mask, const Grid& text, Writer& out);

using DecodeFn = void (*)(Grid& mask, const Grid& text, Writer& out);

namespace decoder_internal {
void DecodeScalar(Grid& mask, const Grid& text, Writer& out);
#if defined(TOKENSIFT_HAVE_X86_SIMD)
void DecodeSse2(Grid& mask, const Grid& text, Writer& out);
void DecodeSsse3(Grid& mask, const Grid& text, Writer& out);
#endif
}  // namespace decoder_internal

inline constexpr Version<DecodeFn> kDecodeVersions[] = {
#if defined(TOKENSIFT_HAVE_X86_SIMD)
    {"ssse3", Isa::kSsse3, decoder_internal::DecodeSsse3},
    {"sse2", Isa::kSse2, decoder_internal::DecodeSse2},
#endif
    {"scalar", Isa::kScalar, decoder_internal::DecodeScalar},
};

// The kernels of the decoding, for small cards and large ones alike.
namespace decoder_internal {

constexpr char kHole = 'O';

// The cells whose holes one word of bits describes.
constexpr size_t kBlock = 64;
// Output is reserved for at most this many cells at a time, so that the
// writer never has to grow its buffer; a multiple of kBlock, so that only a
// row's last block is short.
constexpr size_t kPiece = size_t{1} << 12;
static_assert(kPiece % kBlock == 0);
// A gather stores whole blocks of 8 bytes, so it may store up to 8 bytes past
// the last byte it keeps; every reservation of output adds this much.
constexpr size_t kSlack = 8;

// The kernels of the version for each instruction set.
//
// HoleBits(p, count) has bit i set when p[i] is a hole, for i < count <= 64,
// and no bit at or past count. Gather(bits, count, t, dst) copies t[j] to dst
// for every set bit j of `bits`, in order, and returns how many; `bits` has
// none at or past count <= 64, and up to kSlack bytes past the last byte kept
// may be stored. From Sse2 on, HoleBits loads whole blocks of 16 bytes, up to
// 15 bytes past p + count, and from Ssse3 on, Gather loads whole blocks of 8,
// up to 7 bytes past t + count: a Grid's padding allows that, and so do the
// bytes the small-puzzle run leaves after the rows it shows.
template <Isa isa>
struct Kernels;

template <>
struct Kernels<Isa::kScalar> {
  static uint64_t HoleBits(const char* p, size_t count) {
    uint64_t bits = 0;
    for (size_t i = 0; i < count; ++i) bits |= uint64_t{p[i] == kHole} << i;
    return bits;
  }

  // Every byte is stored and kept by advancing past it only under a hole,
  // so the loop has no branch on the cells.
  static size_t Gather(uint64_t bits, size_t count, const char* t, char* dst) {
    size_t k = 0;
    for (size_t j = 0; j < count; ++j) {
      dst[k] = t[j];
      k += (bits >> j) & 1;
    }
    return k;
  }
};

#if defined(TOKENSIFT_HAVE_X86_SIMD)
template <>
struct Kernels<Isa::kSse2> : Kernels<Isa::kScalar> {
  static uint64_t HoleBits(const char* p, size_t count) {
    const __m128i hole = _mm_set1_epi8(kHole);
    uint64_t bits = 0;
    for (size_t i = 0; i < count; i += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      bits |= static_cast<uint64_t>(static_cast<uint16_t>(
                  _mm_movemask_epi8(_mm_cmpeq_epi8(v, hole))))
              << i;
    }
    return count == 64 ? bits : bits & ((uint64_t{1} << count) - 1);
  }
};

template <>
struct Kernels<Isa::kSsse3> : Kernels<Isa::kSse2> {
  __attribute__((target(TOKENSIFT_TARGET_SSSE3))) static size_t Gather(
      uint64_t bits, size_t count, const char* t, char* dst) {
    size_t k = 0;
    for (size_t j = 0; j < count; j += 8) {
      k += Pack8(t + j, static_cast<unsigned>(bits >> j), dst + k);
    }
    return k;
  }
};
#endif

// Each byte of `bits` with its bits in reverse order.
inline uint64_t ReversedInBytes(uint64_t bits) {
  bits =
      ((bits >> 4) & 0x0f0f0f0f0f0f0f0f) | ((bits & 0x0f0f0f0f0f0f0f0f) << 4);
  bits =
      ((bits >> 2) & 0x3333333333333333) | ((bits & 0x3333333333333333) << 2);
  return ((bits >> 1) & 0x5555555555555555) |
         ((bits & 0x5555555555555555) << 1);
}

// A card of a small side n fits one word with a byte for each row: bit c of
// byte r tells whether cell (r, c) is a hole. Reversing the low n bits of
// every byte mirrors the card left to right, and reversing the order of the
// n bytes turns it over top to bottom, so the four positions come from two
// cheap steps and each costs one gather of 8 bytes for each row of text.
// Rows start kStride bytes apart.
template <size_t n, size_t kStride, Isa isa>
__attribute__((always_inline)) inline uint64_t HolesByRow(const char* mask) {
  uint64_t holes = 0;
  for (size_t r = 0; r < n; ++r) {
    holes |= Kernels<isa>::HoleBits(mask + r * kStride, n) << 8 * r;
  }
  return holes;
}

// A byte's bits beyond the low n are clear, so its reversed bits move down
// by 8 - n without reaching the byte below.
template <size_t n>
inline uint64_t MirroredRows(uint64_t rows) {
  return ReversedInBytes(rows) >> (8 - n);
}

template <size_t n>
inline uint64_t FlippedRows(uint64_t rows) {
  return __builtin_bswap64(rows) >> 8 * (8 - n);
}

// Each row's gather takes a whole block of 8 bytes: the holes past the row's
// n cells are clear, and the bytes past it are the next row's, or padding,
// or the input after the grid.
template <size_t n, size_t kStride, Isa isa>
__attribute__((always_inline)) inline size_t GatherRows(uint64_t rows,
                                                        const char* text,
                                                        char* dst) {
  size_t k = 0;
  for (size_t r = 0; r < n; ++r, rows >>= 8) {
    k += Kernels<isa>::Gather(rows & 0xff, 8, text + r * kStride, dst + k);
  }
  return k;
}

// What WriteDecoded writes for a card of small side n, whose rows start
// kStride bytes apart in both grids.
template <size_t n, size_t kStride, Isa isa>
__attribute__((always_inline)) inline void DecodeSmall(const char* mask,
                                                       const char* text,
                                                       Writer& out) {
  const uint64_t holes = HolesByRow<n, kStride, isa>(mask);
  const uint64_t mirrored = MirroredRows<n>(holes);
  char* dst = out.Reserve(4 * n * n + kSlack);
  size_t k = GatherRows<n, kStride, isa>(holes, text, dst);
  k += GatherRows<n, kStride, isa>(mirrored, text, dst + k);
  k += GatherRows<n, kStride, isa>(FlippedRows<n>(mirrored), text, dst + k);
  k += GatherRows<n, kStride, isa>(FlippedRows<n>(holes), text, dst + k);
  dst[k++] = '\n';
  out.Commit(k);
}

}  // namespace decoder_internal

// The Action of grille's small-puzzle run: DecodeSmall for a puzzle whose
// rows lie in the input, n + 1 bytes apart.
struct DecodeShown {
  template <size_t n, Isa isa>
  __attribute__((always_inline)) static void Write(const char* mask,
                                                   const char* text,
                                                   Writer& out) {
    decoder_internal::DecodeSmall<n, n + 1, isa>(mask, text, out);
  }
};

#endif  // GRILLE_DECODER_H_
