#include "grille/decoder.h"

#include <cstdint>
#include <cstring>

#include "common/pack.h"
#include "common/simd.h"
#include "common/whitespace.h"
#include "grille/small_puzzles.h"

namespace decoder_internal {
namespace {

constexpr char kHole = 'O';

// The cells whose holes one word of bits describes.
constexpr size_t kBlock = 64;
// A gather stores whole blocks of 8 bytes, so it may store up to 8 bytes past
// the last byte it keeps; every reservation of output adds this much.
constexpr size_t kSlack = 8;

// The kernels of the version for each instruction set.
//
// HoleBits(p, count) has bit i set when p[i] is a hole, for i < count <= 64,
// and no bit at or past count. Gather(bits, count, t, dst) copies t[j] to dst
// for every set bit j of `bits`, in order, and returns how many; `bits` has
// none at or past count <= 64, and up to kSlack bytes past the last byte kept
// may be stored. Versions beyond Scalar load whole blocks, HoleBits up to 15
// bytes past p + count and Gather up to 7 past t + count, which a grid's
// padding, or the input after rows that CheckRows passed, allows.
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

// A card of side n <= 8 fits one word with a byte for each row: bit c of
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

// Output is reserved for at most this many cells at a time, so that the
// writer never has to grow its buffer; a multiple of kBlock, so that only a
// row's last block is short.
constexpr size_t kPiece = size_t{1} << 12;
static_assert(kPiece % kBlock == 0);
static_assert(kPiece + kSlack <= Writer::kDefaultCapacity,
              "a piece of a row must fit the writer's buffer as it is");
// Loads of 16 and 8 bytes from a cell stay within the grid's padding, or,
// for a grid shown in the input, within the bytes that CheckRows wants
// after its rows.
static_assert(kGridPadding >= 16 && kAfterRows >= 16);

// The low `count` bits of `bits` in reverse order, for 1 <= count <= 64.
inline uint64_t Reversed(uint64_t bits, size_t count) {
  return ReversedInBytes(__builtin_bswap64(bits)) >> (64 - count);
}

constexpr size_t MapWordsPerRow(size_t n) {
  return (n + kBlock - 1) / kBlock + 1;
}

// Whether a row of the map takes no more bytes than a row of n cells.
constexpr bool MapFitsOverCells(size_t n) {
  return MapWordsPerRow(n) * sizeof(uint64_t) <= n;
}

// From a side of 16 on, the map fits over the cells: checked up to 16 + 64
// here, and each further 64 cells of a row add one word, 8 bytes, to a row of
// the map.
constexpr bool MapFitsOverCellsFrom16() {
  for (size_t n = 16; n < 16 + kBlock; ++n) {
    if (!MapFitsOverCells(n)) return false;
  }
  return true;
}
static_assert(MapFitsOverCellsFrom16());

// The holes of a card of side n > kMaxSmallSide as bits: each row is
// ceil(n / 64) words, bit c % 64 of word c / 64 telling whether column c is a
// hole, followed by a zero word, so that any 64 bits of a row can be taken
// from two words.
class HoleMap {
 public:
  // Builds the map of `mask` in `words` with the kernels K, which may be the
  // mask's own cells once n >= 16 (MapFitsOverCells): each word then lands
  // before the first cell not yet read, so every cell is read before it is
  // overwritten.
  template <typename K>
  HoleMap(K, const char* mask, size_t n, char* words)
      : words_(words), per_row_(MapWordsPerRow(n)) {
    for (size_t r = 0; r < n; ++r) {
      for (size_t c = 0; c < n; c += kBlock) {
        uint64_t bits =
            K::HoleBits(mask + r * n + c, n - c < kBlock ? n - c : kBlock);
        std::memcpy(Word(r, c / kBlock), &bits, sizeof bits);
      }
      const uint64_t zero = 0;
      std::memcpy(Word(r, per_row_ - 1), &zero, sizeof zero);
    }
  }

  // The `count` bits of row r starting at column `start`.
  uint64_t Bits(size_t r, size_t start, size_t count) const {
    size_t shift = start % kBlock;
    uint64_t low, high;
    std::memcpy(&low, Word(r, start / kBlock), sizeof low);
    std::memcpy(&high, Word(r, start / kBlock + 1), sizeof high);
    uint64_t bits = shift == 0 ? low : low >> shift | high << (kBlock - shift);
    return count == kBlock ? bits : bits & ((uint64_t{1} << count) - 1);
  }

 private:
  char* Word(size_t r, size_t w) const {
    return words_ + (r * per_row_ + w) * sizeof(uint64_t);
  }

  char* words_;
  size_t per_row_;
};

// Writes the bytes of text row r under the holes of map row m, read as it
// lies or, when kMirrored, from right to left.
template <bool kMirrored, Isa isa>
__attribute__((always_inline)) inline void WriteRow(const char* text,
                                                    const HoleMap& map,
                                                    size_t m, size_t n,
                                                    Writer& out) {
  for (size_t start = 0; start < n; start += kPiece) {
    size_t end = n - start > kPiece ? start + kPiece : n;
    char* dst = out.Reserve(end - start + kSlack);
    size_t k = 0;
    for (size_t c = start; c < end; c += kBlock) {
      size_t count = end - c < kBlock ? end - c : kBlock;
      uint64_t bits = kMirrored
                          ? Reversed(map.Bits(m, n - c - count, count), count)
                          : map.Bits(m, c, count);
      // A whole block is gathered with its count known when compiling, so
      // that the gather's loop unrolls.
      k += count == kBlock
               ? Kernels<isa>::Gather(bits, kBlock, text + c, dst + k)
               : Kernels<isa>::Gather(bits, count, text + c, dst + k);
    }
    out.Commit(k);
  }
}

// The rows of a small grid are either its own, n bytes apart, or rows of
// the input, one separator apart (readSmallPuzzle).
template <size_t n, Isa isa>
__attribute__((always_inline)) inline void DecodeSmall(const Grid& mask,
                                                       const Grid& text,
                                                       Writer& out) {
  if (mask.stride() == n + 1 && text.stride() == n + 1) {
    DecodeSmall<n, n + 1, isa>(mask.data(), text.data(), out);
  } else {
    DecodeSmall<n, n, isa>(mask.data(), text.data(), out);
  }
}

template <Isa isa>
__attribute__((always_inline)) inline void DecodeWith(Grid& mask,
                                                      const Grid& text,
                                                      Writer& out) {
  const size_t n = text.side();
  if (n <= kMaxSmallSide) {
    ForSmallSide(
        n, [&](auto side) __attribute__((always_inline)) {
          DecodeSmall<decltype(side)::value, isa>(mask, text, out);
        });
    return;
  }
  // The map goes over the mask's cells, which are not needed again, except
  // below a side of 16, where it would not fit and a small array serves.
  char small[15 * MapWordsPerRow(15) * sizeof(uint64_t)];
  const HoleMap map(Kernels<isa>(), mask.data(), n,
                    n < 16 ? small : mask.mutable_data());
  for (size_t r = 0; r < n; ++r) {
    WriteRow<false, isa>(text.row(r), map, r, n, out);
  }
  for (size_t r = 0; r < n; ++r) {
    WriteRow<true, isa>(text.row(r), map, r, n, out);
  }
  for (size_t r = 0; r < n; ++r) {
    WriteRow<true, isa>(text.row(r), map, n - 1 - r, n, out);
  }
  for (size_t r = 0; r < n; ++r) {
    WriteRow<false, isa>(text.row(r), map, n - 1 - r, n, out);
  }
  out.Put('\n');
}

// Each puzzle: one separator, a side of one digit from 1 to 8, and rows as
// CheckRows wants them, decoded where they lie.
template <Isa isa>
__attribute__((always_inline)) inline size_t TakeSmallPuzzlesWith(
    std::string_view block, Writer& out, int64_t* puzzles) {
  const auto* const s = reinterpret_cast<const unsigned char*>(block.data());
  size_t at = 0;
  int64_t taken = 0;
  while (block.size() - at >= 2 && IsSpace(s[at])) {
    const unsigned char* const p = s + at;
    const size_t size = block.size() - at;
    const size_t used = ForSmallSide(
        p[1] - size_t{'0'}, [&](auto side) __attribute__((always_inline)) {
          constexpr size_t n = decltype(side)::value;
          const size_t rows = CheckRowsFor<n, isa>(p + 2, size - 2);
          if (rows == 0) return size_t{0};
          const char* const mask = reinterpret_cast<const char*>(p) + 3;
          DecodeSmall<n, n + 1, isa>(mask, mask + n * (n + 1), out);
          return 2 + rows;
        });
    if (used == 0) break;
    at += used;
    ++taken;
  }
  *puzzles = taken;
  return at;
}

}  // namespace

void DecodeScalar(Grid& mask, const Grid& text, Writer& out) {
  DecodeWith<Isa::kScalar>(mask, text, out);
}

size_t TakeSmallPuzzlesScalar(std::string_view block, Writer& out,
                              int64_t* puzzles) {
  return TakeSmallPuzzlesWith<Isa::kScalar>(block, out, puzzles);
}

#if defined(TOKENSIFT_HAVE_X86_SIMD)
void DecodeSse2(Grid& mask, const Grid& text, Writer& out) {
  DecodeWith<Isa::kSse2>(mask, text, out);
}

size_t TakeSmallPuzzlesSse2(std::string_view block, Writer& out,
                            int64_t* puzzles) {
  return TakeSmallPuzzlesWith<Isa::kSse2>(block, out, puzzles);
}

__attribute__((target(TOKENSIFT_TARGET_SSSE3))) void DecodeSsse3(
    Grid& mask, const Grid& text, Writer& out) {
  DecodeWith<Isa::kSsse3>(mask, text, out);
}

__attribute__((target(TOKENSIFT_TARGET_SSSE3))) size_t TakeSmallPuzzlesSsse3(
    std::string_view block, Writer& out, int64_t* puzzles) {
  return TakeSmallPuzzlesWith<Isa::kSsse3>(block, out, puzzles);
}
#endif

}  // namespace decoder_internal

void WriteDecoded(Grid& mask, const Grid& text, Writer& out) {
  static const DecodeFn decode = Pick(kDecodeVersions);
  decode(mask, text, out);
}

bool RunGrille(Reader& in, Writer& out, std::string* err) {
  static const PuzzleRun run = Pick(kTakeSmallPuzzlesVersions);
  return ReadPuzzles(in, out, err, WriteDecoded, run);
}
