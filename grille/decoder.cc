#include "grille/decoder.h"

#include <cstdint>
#include <cstring>

#include "common/pack.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char kHole = 'O';

// Output is reserved for at most this many cells at a time, so that the
// writer never has to grow its buffer; a multiple of kBlock.
constexpr size_t kPiece = size_t{1} << 12;
constexpr size_t kBlock = 64;
// A gather may store this far past its last kept byte.
constexpr size_t kSlack = 16;

// Bit i tells whether p[i] is a hole, for i < count <= 64. It loads whole
// blocks of 16 bytes, which the grid's padding makes safe from any cell.
inline uint64_t HoleBits(const char* p, size_t count) {
  uint64_t bits = 0;
#if defined(__SSE2__)
  const __m128i hole = _mm_set1_epi8(kHole);
  for (size_t i = 0; i < count; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    bits |= static_cast<uint64_t>(static_cast<uint16_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(v, hole))))
            << i;
  }
#else
  for (size_t i = 0; i < count; ++i) bits |= uint64_t{p[i] == kHole} << i;
#endif
  return count == 64 ? bits : bits & ((uint64_t{1} << count) - 1);
}

// The low `count` bits of `bits` in reverse order, for 1 <= count <= 64.
inline uint64_t Reversed(uint64_t bits, size_t count) {
  bits = __builtin_bswap64(bits);
  bits =
      ((bits >> 4) & 0x0f0f0f0f0f0f0f0f) | ((bits & 0x0f0f0f0f0f0f0f0f) << 4);
  bits =
      ((bits >> 2) & 0x3333333333333333) | ((bits & 0x3333333333333333) << 2);
  bits =
      ((bits >> 1) & 0x5555555555555555) | ((bits & 0x5555555555555555) << 1);
  return bits >> (64 - count);
}

// A gather copies t[j] to dst for every set bit j of `bits`, j < count <= 64,
// in order, and returns how many. It may load up to kSlack bytes past
// t + count and store up to kSlack bytes past dst + count.
using GatherFn = size_t (*)(uint64_t bits, size_t count, const char* t,
                            char* dst);

// Every byte is stored and kept by advancing past it only under a hole, so
// the loop has no branch on the cells.
inline size_t GatherBytes(uint64_t bits, size_t count, const char* t,
                          char* dst) {
  size_t k = 0;
  for (size_t j = 0; j < count; ++j) {
    dst[k] = t[j];
    k += (bits >> j) & 1;
  }
  return k;
}

#if defined(FILTERS_HAVE_PACK16)
__attribute__((target("ssse3"))) inline size_t GatherPacked(uint64_t bits,
                                                            size_t count,
                                                            const char* t,
                                                            char* dst) {
  size_t k = 0;
  for (size_t j = 0; j < count; j += 8) {
    k += Pack8(t + j, static_cast<unsigned>(bits >> j), dst + k);
  }
  return k;
}
#endif

// Writes text[j] for j = 0 to length - 1 wherever its mask cell is a hole:
// mask[j], or mask[length - 1 - j] when kReversed.
template <bool kReversed, GatherFn kGather>
__attribute__((always_inline)) inline void WriteShown(const char* text,
                                                      const char* mask,
                                                      size_t length,
                                                      Writer& out) {
  for (size_t start = 0; start < length; start += kPiece) {
    size_t end = length - start > kPiece ? start + kPiece : length;
    char* dst = out.Reserve(end - start + kSlack);
    size_t k = 0;
    for (size_t i = start; i < end; i += kBlock) {
      size_t count = end - i < kBlock ? end - i : kBlock;
      uint64_t bits =
          kReversed
              ? Reversed(HoleBits(mask + length - i - count, count), count)
              : HoleBits(mask + i, count);
      k += kGather(bits, count, text + i, dst + k);
    }
    out.Commit(k);
  }
}

template <GatherFn kGather>
__attribute__((always_inline)) inline void DecodeWith(const Grid& mask,
                                                      const Grid& text,
                                                      Writer& out) {
  const size_t n = text.side();
  if (n * n <= kBlock) {
    // A grid this small fits one block: the four positions' holes are
    // rearranged as bits, and each position costs one gather. The half turn
    // reverses all the bits; taking the rows of the card as it lies, or
    // turned, in the opposite order gives the two mirrors.
    const size_t cells = n * n;
    const uint64_t holes = HoleBits(mask.data(), cells);
    const uint64_t turned = Reversed(holes, cells);
    const uint64_t row_bits = (uint64_t{1} << n) - 1;
    uint64_t mirrored = 0, flipped = 0;
    uint64_t rest_turned = turned, rest = holes;
    for (size_t r = 0; r < n; ++r) {
      mirrored = (mirrored << n) | (rest_turned & row_bits);
      flipped = (flipped << n) | (rest & row_bits);
      rest_turned >>= n;
      rest >>= n;
    }
    char* dst = out.Reserve(4 * cells + kSlack);
    size_t k = kGather(holes, cells, text.data(), dst);
    k += kGather(mirrored, cells, text.data(), dst + k);
    k += kGather(turned, cells, text.data(), dst + k);
    k += kGather(flipped, cells, text.data(), dst + k);
    dst[k++] = '\n';
    out.Commit(k);
    return;
  }
  // The card as it lies pairs the grids cell for cell, and the half turn
  // pairs the text with the whole mask backwards, so those two positions run
  // over each grid as one line of n * n cells; the mirrors work row by row.
  WriteShown<false, kGather>(text.data(), mask.data(), n * n, out);
  for (size_t r = 0; r < n; ++r) {
    WriteShown<true, kGather>(text.row(r), mask.row(r), n, out);
  }
  WriteShown<true, kGather>(text.data(), mask.data(), n * n, out);
  for (size_t r = 0; r < n; ++r) {
    WriteShown<false, kGather>(text.row(r), mask.row(n - 1 - r), n, out);
  }
  out.Put('\n');
}

}  // namespace

namespace grille_internal {

void DecodePortable(const Grid& mask, const Grid& text, Writer& out) {
  DecodeWith<GatherBytes>(mask, text, out);
}

#if defined(FILTERS_HAVE_PACK16)
__attribute__((target("ssse3"))) void DecodePacked(const Grid& mask,
                                                   const Grid& text,
                                                   Writer& out) {
  DecodeWith<GatherPacked>(mask, text, out);
}
#endif

}  // namespace grille_internal

namespace {

std::string AtLine(const Reader& in, const std::string& expected,
                   const std::string& found) {
  return "line " + std::to_string(in.line()) + ": expected " + expected +
         ", found " + found;
}

bool FillGrid(Reader& in, int64_t side, int64_t puzzle, const char* name,
              Grid* grid, std::string* err) {
  GridResult result = readGrid(in, static_cast<uint64_t>(side), grid);
  if (result.status == GridStatus::kFilled) return true;
  const std::string which = "puzzle " + std::to_string(puzzle);
  if (result.status == GridStatus::kTooLarge) {
    *err = AtLine(
        in, "a side of at most " + std::to_string(kMaxSide) + " for " + which,
        std::to_string(side) + " (side too large)");
    return false;
  }
  const int64_t count = side * side;
  const std::string cells = std::to_string(count) +
                            (count == 1 ? " cell" : " cells") + " of the " +
                            name + " grid of " + which;
  const std::string after = " after " + std::to_string(result.cells);
  if (result.status == GridStatus::kOutOfMemory) {
    *err = AtLine(in, cells, "out of memory" + after);
  } else {
    // An I/O error is reported as itself; only the end of the input has a
    // count worth showing.
    *err = in.Unexpected(cells);
    if (!in.failed()) *err += after;
  }
  return false;
}

void WriteMarker(const Grid&, const Grid&, Writer& out) {
  out.Write(kMarkerLine);
}

}  // namespace

bool ReadPuzzles(Reader& in, Writer& out, std::string* err,
                 PuzzleAction action) {
  for (int64_t puzzle = 1;; ++puzzle) {
    int64_t side;
    if (!in.NextInt(&side)) {
      *err = in.Unexpected("the side of puzzle " + std::to_string(puzzle));
      return false;
    }
    if (side == 0) return true;
    if (side < 0) {
      *err =
          AtLine(in, "a side of 0 or more for puzzle " + std::to_string(puzzle),
                 std::to_string(side));
      return false;
    }
    Grid mask, text;
    if (!FillGrid(in, side, puzzle, "mask", &mask, err) ||
        !FillGrid(in, side, puzzle, "text", &text, err)) {
      return false;
    }
    action(mask, text, out);
  }
}

void WriteDecoded(const Grid& mask, const Grid& text, Writer& out) {
#if defined(FILTERS_HAVE_PACK16)
  if (CanPack16()) return grille_internal::DecodePacked(mask, text, out);
#endif
  grille_internal::DecodePortable(mask, text, out);
}

bool RunGrille(Reader& in, Writer& out, std::string* err) {
  return ReadPuzzles(in, out, err, WriteDecoded);
}

bool RunGrilleTrace(Reader& in, Writer& out, std::string* err) {
  return ReadPuzzles(in, out, err, WriteMarker);
}
