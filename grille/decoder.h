// The decoding of grille: the text bytes that show through the card.
//
// The card lies over the text in four positions: as it lies, mirrored left
// to right, turned by a half turn, mirrored top to bottom. For each in turn,
// the decoding writes in reading order each text byte whose paired mask cell
// is a hole (the byte 'O'); then '\n'. Each position shows as many bytes as
// the card has holes, as it pairs every mask cell with one text cell.
//
// WriteDecoded does that for a puzzle read into a Card and a Grid, and is
// the PuzzleAction of grille (grille/puzzles.h); DecodeRows, its RowsAction,
// for a large puzzle whose text it is handed a row at a time. Each runs the
// fastest version this processor has (common/simd.h); the versions are
// listed so that tests can check each against the others. DecodeShown does
// the same for a puzzle that grille's small-puzzle run
// (grille/small_puzzles.h) shows where it lies in the input, with the
// kernels of the run's version.
#ifndef GRILLE_DECODER_H_
#define GRILLE_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/buffer.h"
#include "common/pack.h"
#include "common/simd.h"
#include "common/space_bits.h"
#include "common/writer.h"
#include "grille/card.h"
#include "grille/grid.h"
#include "grille/puzzles.h"

#if defined(TOKENSIFT_HAVE_NEON)
#include <arm_acle.h>
#endif

void WriteDecoded(const Card& card, const Grid& text, Writer& out);

using DecodeFn = void (*)(const Card& card, const Grid& text, Writer& out);

// The versions of WriteDecoded, fastest first (common/simd.h).
extern const VersionList<DecodeFn> kDecodeVersions;

// Gathers text row r of a card's puzzle, its cells at `cells`, in each of
// the four positions: the bytes under position p's holes go to ends[p],
// which moves past them; up to kSlack bytes past each may be stored.
using GatherRowFn = void (*)(const Card& card, size_t r, const char* cells,
                             char* ends[4]);

// The versions of the gather, fastest first (common/simd.h).
extern const VersionList<GatherRowFn> kGatherRowVersions;

// The RowsAction of grille (grille/puzzles.h). A text grid of `from` cells
// or more, under a card with at most a quarter as many holes, is decoded a
// row at a time as it is read: each row is gathered in the four positions
// at once into four stretches of storage, which Finish hands to the Writer
// by reference, to be written in turn (grille/puzzles.h). Each
// position shows as many bytes as the card has holes, so the stretches take
// no more than the text grid would, and they are kept for the next puzzle.
// The puzzles it does not take, and those whose stretches memory cannot
// hold, keep their text grid and go through WriteDecoded.
class DecodeRows : public RowsAction {
 public:
  // Grids of at least so many cells outgrow the caches of the processors
  // this runs on.
  static constexpr size_t kFrom = size_t{1} << 20;

  // Runs `gather`, or the fastest version this processor has.
  explicit DecodeRows(size_t from = kFrom, GatherRowFn gather = nullptr);

  bool Takes(const Card& card) override;
  void Row(char* cells) override;
  void Finish(Writer& out) override;

 private:
  const size_t from_;
  const GatherRowFn gather_;
  Buffer stretches_;
  const Card* card_ = nullptr;
  size_t holes_ = 0;
  size_t row_ = 0;
  char* ends_[4] = {};
};

// The kernels of the decoding, for small cards and large ones alike.
namespace decoder_internal {

// The cells whose holes one word of bits describes.
constexpr size_t kBlock = 64;
// Output is reserved for at most this many cells at a time, so that the
// writer never has to grow its buffer; a multiple of kBlock, so that only a
// row's last block is short.
constexpr size_t kPiece = size_t{1} << 12;
static_assert(kPiece % kBlock == 0);
// A gather stores whole blocks of 8 bytes, or of 64 from Avx512 on, so it
// may store up to 64 bytes past the last byte it keeps; every reservation of
// output adds this much.
constexpr size_t kSlack = 64;

// The kernels of the version for each instruction set.
//
// HoleBits(p, count) has bit i set when p[i] is a hole, for i < count <= 64,
// and no bit at or past count. ReversedInBytes and ReversedBits are those of
// grille/card.h. Gather(bits, count, t, dst)
// copies t[j] to dst for every set bit j of `bits`, in order, and returns how
// many; `bits` has none at or past count <= 64, and up to kSlack bytes past
// the last byte kept may be stored. From Sse2 on and in Neon, HoleBits
// loads whole blocks of 16 bytes (or one of 8, for Neon's 8 cells or fewer),
// up to 15 bytes past p + count, and from Ssse3 on and in Neon, Gather loads
// whole blocks of 8, up to 7 bytes past t + count: a Grid's
// padding allows that, and so do the bytes the small-puzzle run leaves after
// the rows it shows. The Avx512 version decodes small puzzles with kernels
// of its own, below.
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

  static uint64_t ReversedInBytes(uint64_t bits) {
    return ::ReversedInBytes(bits);
  }

  static uint64_t ReversedBits(uint64_t bits, size_t count) {
    return ::ReversedBits(bits, count);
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
  TOKENSIFT_TARGET(kSsse3)
  static size_t Gather(uint64_t bits, size_t count, const char* t, char* dst) {
    size_t k = 0;
    for (size_t j = 0; j < count; j += 8) {
      k += Pack8(t + j, static_cast<unsigned>(bits >> j), dst + k);
    }
    return k;
  }
};

// The byte compress: one instruction gathers a row of up to 64 cells,
// loading only the bytes it keeps.
template <>
struct Kernels<Isa::kAvx512> : Kernels<Isa::kSsse3> {
  TOKENSIFT_TARGET(kAvx512)
  static size_t Gather(uint64_t bits, size_t, const char* t, char* dst) {
    _mm512_storeu_si512(dst, _mm512_maskz_compress_epi8(
                                 bits, _mm512_maskz_loadu_epi8(bits, t)));
    return static_cast<size_t>(_mm_popcnt_u64(bits));
  }
};
#endif

#if defined(TOKENSIFT_HAVE_NEON)
template <>
struct Kernels<Isa::kNeon> {
  // Up to 8 cells in one half register, whose bytes each keep their own bit
  // and are summed across; more 16 at a time.
  static uint64_t HoleBits(const char* p, size_t count) {
    const auto* const from = reinterpret_cast<const uint8_t*>(p);
    if (count <= 8) {
      static constexpr uint8_t kBit[8] = {1, 2, 4, 8, 16, 32, 64, 128};
      const uint8x8_t holes = vceq_u8(vld1_u8(from), vdup_n_u8(kHole));
      const uint64_t bits = vaddv_u8(vand_u8(holes, vld1_u8(kBit)));
      return bits & ((uint64_t{1} << count) - 1);
    }
    uint64_t bits = 0;
    for (size_t i = 0; i < count; i += 16) {
      bits |= uint64_t{MaskBitsNeon(
                  vceqq_u8(vld1q_u8(from + i), vdupq_n_u8(kHole)))}
              << i;
    }
    return count == 64 ? bits : bits & ((uint64_t{1} << count) - 1);
  }

  // One block of 8 alone counts its bytes by a look-up; more count theirs
  // all at once.
  static size_t Gather(uint64_t bits, size_t count, const char* t, char* dst) {
    if (count <= 8) return Pack8Neon(t, static_cast<unsigned>(bits), dst);
    return PackBlocksNeon(t, bits, count, dst);
  }

  static uint64_t ReversedInBytes(uint64_t bits) {
    return __rbitll(__builtin_bswap64(bits));
  }

  static uint64_t ReversedBits(uint64_t bits, size_t count) {
    return __rbitll(bits) >> (64 - count);
  }
};
#endif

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

// Each byte of `rows` with its low n bits in reverse order; the bits above
// them are clear, and stay so.
template <size_t n, Isa isa>
__attribute__((always_inline)) inline uint64_t MirroredRows(uint64_t rows) {
  return Kernels<isa>::ReversedInBytes(rows) >> (8 - n);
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

// What grille writes for a card of small side n whose rows start kStride
// bytes apart in both grids, stored at `dst`, which has room for
// 4 * n * n + 1 + kSlack bytes; returns the end of what it wrote.
template <size_t n, size_t kStride, Isa isa>
__attribute__((always_inline)) inline char* DecodeSmall(const char* mask,
                                                        const char* text,
                                                        char* dst) {
  const uint64_t holes = HolesByRow<n, kStride, isa>(mask);
  const uint64_t mirrored = MirroredRows<n, isa>(holes);
  dst += GatherRows<n, kStride, isa>(holes, text, dst);
  dst += GatherRows<n, kStride, isa>(mirrored, text, dst);
  dst += GatherRows<n, kStride, isa>(FlippedRows<n>(mirrored), text, dst);
  dst += GatherRows<n, kStride, isa>(FlippedRows<n>(holes), text, dst);
  *dst++ = '\n';
  return dst;
}

#if defined(TOKENSIFT_HAVE_NEON)
// DecodeSmall for Neon, with the place of every row's bytes counted at once:
// byte r of the hole bits holds row r, so that the population count of each
// byte, summed into a running sum by one multiplication, gives where each
// row's bytes go in the positions that read the card's rows top to bottom,
// and the same of the counts in reverse order in the two that turn it over.
// Mirroring a row keeps its count, so each position shows as many bytes,
// and each starts where the one before ends.
template <size_t n>
__attribute__((always_inline)) inline char* DecodeSmallNeon(const char* mask,
                                                            const char* text,
                                                            char* dst) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  const uint64_t holes = HolesByRow<n, n + 1, Isa::kNeon>(mask);
  const uint64_t mirrored = MirroredRows<n, Isa::kNeon>(holes);
  const uint64_t counts =
      vget_lane_u64(vreinterpret_u64_u8(vcnt_u8(vcreate_u8(holes))), 0);
  const uint64_t ends = counts * kOnes;
  const uint64_t down = ends << 8;
  const uint64_t up = FlippedRows<n>(counts) * kOnes << 8;
  const size_t shown = static_cast<size_t>(ends >> 56);
  uint8x8_t rows[n];
  for (size_t r = 0; r < n; ++r) {
    rows[r] = vld1_u8(reinterpret_cast<const uint8_t*>(text + r * (n + 1)));
  }
  // Each store leaves garbage after the bytes it keeps, which the stores
  // after it overwrite: they go in order.
  auto* const to = reinterpret_cast<uint8_t*>(dst);
  const uint64_t cards[4] = {holes, mirrored, mirrored, holes};
  for (size_t position = 0; position < 4; ++position) {
    const bool turned_over = position >= 2;
    const uint64_t starts = turned_over ? up : down;
    for (size_t r = 0; r < n; ++r) {
      const size_t card_row = turned_over ? n - 1 - r : r;
      vst1_u8(to + position * shown + ((starts >> 8 * r) & 0xff),
              PackedNeon(rows[r], cards[position] >> 8 * card_row));
    }
  }
  dst += 4 * shown;
  *dst++ = '\n';
  return dst;
}
#endif

#if defined(TOKENSIFT_HAVE_X86_SIMD)
// A card of a small side n has at most 64 cells, and its rows in the input
// span at most 71 bytes, which two registers of 64 hold: where they span more
// than one holds (side 8), one permute of the bytes of two registers sets
// the cells of either grid in reading order, or the mask's cells as they pair
// with the text's in any of the four positions, so that each position costs a
// compare and a compress. For cell i = r * n + c, text[n][i] is the byte of
// text cell (r, c) from the text's first cell, rows n + 1 bytes apart, and
// mask[n][p][i] that of the mask cell paired with it in position p.
struct SmallPermutes {
  alignas(64) uint8_t text[kMaxSmallSide + 1][64] = {};
  alignas(64) uint8_t mask[kMaxSmallSide + 1][4][64] = {};
  constexpr SmallPermutes() {
    for (size_t n = 1; n <= kMaxSmallSide; ++n) {
      for (size_t r = 0; r < n; ++r) {
        for (size_t c = 0; c < n; ++c) {
          const size_t i = r * n + c;
          const size_t turned_r = n - 1 - r, turned_c = n - 1 - c;
          text[n][i] = static_cast<uint8_t>(r * (n + 1) + c);
          mask[n][0][i] = static_cast<uint8_t>(r * (n + 1) + c);
          mask[n][1][i] = static_cast<uint8_t>(r * (n + 1) + turned_c);
          mask[n][2][i] = static_cast<uint8_t>(turned_r * (n + 1) + turned_c);
          mask[n][3][i] = static_cast<uint8_t>(turned_r * (n + 1) + c);
        }
      }
    }
  }
};
inline constexpr SmallPermutes kSmallPermutes;

// The low `count` bits set, for count <= 64.
constexpr uint64_t LowBits(size_t count) {
  return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
}

// The n * n + n - 1 bytes from a grid's first cell to its last, as the
// bytes of a permute's two registers, and the cells picked from them.
template <size_t n>
struct SmallGrid {
  static constexpr size_t kBytes = n * n + n - 1;
  __m512i low, high;

  TOKENSIFT_TARGET(kAvx512) explicit SmallGrid(const char* first) {
    low = _mm512_maskz_loadu_epi8(LowBits(kBytes), first);
    if constexpr (kBytes > 64) {
      high = _mm512_maskz_loadu_epi8((uint64_t{1} << (kBytes - 64)) - 1,
                                     first + 64);
    } else {
      high = _mm512_setzero_si512();
    }
  }

  TOKENSIFT_TARGET(kAvx512) __m512i Cells(const uint8_t* order) const {
    return _mm512_permutex2var_epi8(low, _mm512_load_si512(order), high);
  }
};

// Where a grid's rows, n + 1 bytes apart, span no more than 64 bytes, as
// they do up to side 7, the cells are shown as they lie: one load holds the
// text, and the mask's bytes need a permute only for the three positions
// that move the card, which pairs each text byte with the mask byte over it.
// For the byte j = r(n + 1) + c of text cell (r, c), mask[n][p][j] is the
// byte of the mask cell paired with it in position p, and cells[n] has bit
// j set.
struct LaidOutPermutes {
  alignas(64) uint8_t mask[kMaxSmallSide + 1][4][64] = {};
  uint64_t cells[kMaxSmallSide + 1] = {};
  constexpr LaidOutPermutes() {
    for (size_t n = 1; n <= kMaxSmallSide; ++n) {
      if (n * n + n - 1 > 64) continue;
      for (size_t r = 0; r < n; ++r) {
        for (size_t c = 0; c < n; ++c) {
          const size_t j = r * (n + 1) + c;
          const size_t turned_r = n - 1 - r, turned_c = n - 1 - c;
          mask[n][0][j] = static_cast<uint8_t>(j);
          mask[n][1][j] = static_cast<uint8_t>(r * (n + 1) + turned_c);
          mask[n][2][j] = static_cast<uint8_t>(turned_r * (n + 1) + turned_c);
          mask[n][3][j] = static_cast<uint8_t>(turned_r * (n + 1) + c);
          cells[n] |= uint64_t{1} << j;
        }
      }
    }
  }
};
inline constexpr LaidOutPermutes kLaidOutPermutes;

template <size_t n>
TOKENSIFT_TARGET(kAvx512)
inline char* DecodeSmallAvx512(const char* mask, const char* text, char* dst) {
  if constexpr (n * n + n - 1 <= 64) {
    constexpr uint64_t kBytes = (uint64_t{1} << (n * n + n - 1)) - 1;
    const uint64_t cells = kLaidOutPermutes.cells[n];
    const __m512i shown_text = _mm512_maskz_loadu_epi8(kBytes, text);
    const __m512i card = _mm512_maskz_loadu_epi8(kBytes, mask);
    const __m512i hole = _mm512_set1_epi8(kHole);
    // The bytes between the rows are whitespace, which is never a hole, and
    // the permutes put zero there.
    for (size_t position = 0; position < 4; ++position) {
      const __m512i over =
          position == 0
              ? card
              : _mm512_maskz_permutexvar_epi8(
                    cells,
                    _mm512_load_si512(kLaidOutPermutes.mask[n][position]),
                    card);
      const uint64_t shown = _mm512_cmpeq_epi8_mask(over, hole);
      _mm512_storeu_si512(dst, _mm512_maskz_compress_epi8(shown, shown_text));
      dst += _mm_popcnt_u64(shown);
    }
    *dst++ = '\n';
    return dst;
  } else {
    constexpr uint64_t kCells = LowBits(n * n);
    const SmallGrid<n> card(mask);
    const __m512i cells = SmallGrid<n>(text).Cells(kSmallPermutes.text[n]);
    for (size_t position = 0; position < 4; ++position) {
      const uint64_t shown = _mm512_mask_cmpeq_epi8_mask(
          kCells, card.Cells(kSmallPermutes.mask[n][position]),
          _mm512_set1_epi8(kHole));
      _mm512_storeu_si512(dst, _mm512_maskz_compress_epi8(shown, cells));
      dst += _mm_popcnt_u64(shown);
    }
    *dst++ = '\n';
    return dst;
  }
}
#endif

#if defined(TOKENSIFT_HAVE_X86_SIMD)
// Rows of a side n past the small ones, laid out in the input n + 1 bytes
// apart, are taken as many at a time as 64 bytes hold, RowsAtOnce(n): then
// one compare of the mask's bytes gives the holes of that many rows as the
// text's bytes lie, ready for the compress, and one permute first gives
// those of the mirrored card. For a group of m rows, from the first row's
// first cell, mirrored[n] pairs each byte with the mask byte that the
// mirrored card puts over it; flipped and turned pair each byte with one of
// the same m rows taken in reverse order, as they lie or mirrored, for the
// positions that turn the card over top to bottom; and cells has a bit for
// each cell. Tables for m rows of side n start at start[n] + m - 1.
constexpr size_t RowsAtOnce(size_t n) { return 65 / (n + 1); }

struct GroupPermutes {
  static constexpr size_t kGroups = [] {
    size_t groups = 0;
    for (size_t n = kMaxSmallSide + 1; n <= 64; ++n) groups += RowsAtOnce(n);
    return groups;
  }();
  alignas(64) uint8_t mirrored[65][64] = {};
  alignas(64) uint8_t flipped[kGroups][64] = {};
  alignas(64) uint8_t turned[kGroups][64] = {};
  uint64_t cells[kGroups] = {};
  uint16_t start[65] = {};
  constexpr GroupPermutes() {
    size_t at = 0;
    for (size_t n = kMaxSmallSide + 1; n <= 64; ++n) {
      start[n] = static_cast<uint16_t>(at);
      for (size_t m = 1; m <= RowsAtOnce(n); ++m, ++at) {
        for (size_t i = 0; i < m; ++i) {
          for (size_t c = 0; c < n; ++c) {
            const size_t j = (n + 1) * i + c;
            const size_t back = (n + 1) * (m - 1 - i);
            mirrored[n][j] = static_cast<uint8_t>((n + 1) * i + n - 1 - c);
            flipped[at][j] = static_cast<uint8_t>(back + c);
            turned[at][j] = static_cast<uint8_t>(back + n - 1 - c);
            cells[at] |= uint64_t{1} << j;
          }
        }
      }
    }
  }
};
inline constexpr GroupPermutes kGroupPermutes;

// What grille writes for a card of side n, kMaxSmallSide < n <= 64, whose
// rows start n + 1 bytes apart in both grids.
TOKENSIFT_TARGET(kAvx512)
inline char* DecodeGroupedAvx512(size_t n, const char* mask, const char* text,
                                 char* dst) {
  const size_t k = RowsAtOnce(n);
  const size_t stride = n + 1;
  const __m512i hole = _mm512_set1_epi8(kHole);
  // Position by position, each group of rows in turn: its mask rows, or
  // those of the rows the card's turning over puts on it, in reverse order,
  // as they lie or permuted, give the holes over its text rows.
  for (size_t position = 0; position < 4; ++position) {
    for (size_t first = 0; first < n; first += k) {
      const size_t m = n - first < k ? n - first : k;
      const uint64_t bytes =
          _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(m * stride - 1));
      const size_t group = kGroupPermutes.start[n] + m - 1;
      const uint64_t cells = kGroupPermutes.cells[group];
      const size_t card_row = position < 2 ? first : n - first - m;
      __m512i card = _mm512_maskz_loadu_epi8(bytes, mask + card_row * stride);
      if (position != 0) {
        const uint8_t* const order = position == 1 ? kGroupPermutes.mirrored[n]
                                     : position == 2
                                         ? kGroupPermutes.turned[group]
                                         : kGroupPermutes.flipped[group];
        card = _mm512_maskz_permutexvar_epi8(cells, _mm512_load_si512(order),
                                             card);
      }
      const uint64_t holes = _mm512_mask_cmpeq_epi8_mask(cells, card, hole);
      const __m512i shown =
          _mm512_maskz_loadu_epi8(bytes, text + first * stride);
      _mm512_storeu_si512(dst, _mm512_maskz_compress_epi8(holes, shown));
      dst += _mm_popcnt_u64(holes);
    }
  }
  *dst++ = '\n';
  return dst;
}
#endif

// The four positions of a card of side n <= 64, one word a row, over text
// rows `stride` bytes apart, stored at `dst`, which has room for 4 * n * n +
// kSlack bytes; returns the end of what it wrote. Each row's gather takes
// `count` cells, n <= count <= 64, where the text's bytes past the row's n
// cells may be loaded as the gather loads past its count.
template <Isa isa>
__attribute__((always_inline)) inline char* GatherPositions(
    size_t n, size_t count, const uint64_t* holes, const uint64_t* mirrored,
    const char* text, size_t stride, char* dst) {
  for (size_t r = 0; r < n; ++r) {
    dst += Kernels<isa>::Gather(holes[r], count, text + r * stride, dst);
  }
  for (size_t r = 0; r < n; ++r) {
    dst += Kernels<isa>::Gather(mirrored[r], count, text + r * stride, dst);
  }
  for (size_t r = 0; r < n; ++r) {
    dst += Kernels<isa>::Gather(mirrored[n - 1 - r], count, text + r * stride,
                                dst);
  }
  for (size_t r = 0; r < n; ++r) {
    dst +=
        Kernels<isa>::Gather(holes[n - 1 - r], count, text + r * stride, dst);
  }
  return dst;
}

// What grille writes for a card of side n <= 64 whose rows lie in the input
// n + 1 bytes apart, as ShownKernels' Rows does, each row's gather taking
// `count` cells, n <= count <= 64.
template <Isa isa>
__attribute__((always_inline)) inline char* DecodeShownRows(
    size_t n, size_t count, const char* mask, const char* text, char* dst) {
  uint64_t holes[64], mirrored[64];
  for (size_t r = 0; r < n; ++r) {
    holes[r] = Kernels<isa>::HoleBits(mask + r * (n + 1), n);
    mirrored[r] = Kernels<isa>::ReversedBits(holes[r], n);
  }
  dst = GatherPositions<isa>(n, count, holes, mirrored, text, n + 1, dst);
  *dst++ = '\n';
  return dst;
}

// How each level decodes a puzzle whose rows lie in the input, n + 1 bytes
// apart: Small<n> for a small side n >= 2, and Rows for kMaxSmallSide < n <=
// kMaxRunSide (grille/small_puzzles.h), through the level's kernels or by
// code of its own. Each stores at `dst`, which has room for 4 * n * n + 1 +
// kSlack bytes, and returns the end of what it wrote.
template <Isa isa>
struct ShownKernels {
  template <size_t n>
  __attribute__((always_inline)) static char* Small(const char* mask,
                                                    const char* text,
                                                    char* dst) {
    return DecodeSmall<n, n + 1, isa>(mask, text, dst);
  }

  __attribute__((always_inline)) static char* Rows(size_t n, const char* mask,
                                                   const char* text,
                                                   char* dst) {
    return DecodeShownRows<isa>(n, n, mask, text, dst);
  }
};

#if defined(TOKENSIFT_HAVE_NEON)
// Neon decodes a small card with a gather of its own (DecodeSmallNeon), and
// the rows of a larger one in whole blocks of 8 cells, as many as the side
// takes, with that number known when compiling, so that each row's gather
// unrolls.
template <>
struct ShownKernels<Isa::kNeon> {
  template <size_t n>
  __attribute__((always_inline)) static char* Small(const char* mask,
                                                    const char* text,
                                                    char* dst) {
    return DecodeSmallNeon<n>(mask, text, dst);
  }

  __attribute__((always_inline)) static char* Rows(size_t n, const char* mask,
                                                   const char* text,
                                                   char* dst) {
    constexpr Isa kNeon = Isa::kNeon;
    switch ((n + 7) / 8) {
      case 2:
        return DecodeShownRows<kNeon>(n, 16, mask, text, dst);
      case 3:
        return DecodeShownRows<kNeon>(n, 24, mask, text, dst);
      case 4:
        return DecodeShownRows<kNeon>(n, 32, mask, text, dst);
      default:
        return DecodeShownRows<kNeon>(n, n, mask, text, dst);
    }
  }
};
#endif

#if defined(TOKENSIFT_HAVE_X86_SIMD)
template <>
struct ShownKernels<Isa::kAvx512> {
  template <size_t n>
  TOKENSIFT_TARGET(kAvx512)
  static char* Small(const char* mask, const char* text, char* dst) {
    return DecodeSmallAvx512<n>(mask, text, dst);
  }

  // Rows of sides up to kMaxSmallSide would span more than the groups of
  // DecodeGroupedAvx512 take.
  TOKENSIFT_TARGET(kAvx512)
  static char* Rows(size_t n, const char* mask, const char* text, char* dst) {
    return DecodeGroupedAvx512(n, mask, text, dst);
  }
};
#endif

}  // namespace decoder_internal

// The Action of grille's small-puzzle run: what WriteDecoded writes, for a
// puzzle whose rows lie in the input, n + 1 bytes apart.
struct DecodeShown {
  static constexpr size_t MostBytes(size_t n) {
    return 4 * n * n + 1 + decoder_internal::kSlack;
  }

  template <size_t n, Isa isa>
  __attribute__((always_inline)) static char* Write(const char* mask,
                                                    const char* text,
                                                    char* dst) {
    if constexpr (n == 1) {
      // One cell shows four times or never.
      const bool hole = mask[0] == kHole;
      std::memset(dst, text[0], 4);
      dst[hole ? 4 : 0] = '\n';
      return dst + (hole ? 5 : 1);
    } else {
      return decoder_internal::ShownKernels<isa>::template Small<n>(mask, text,
                                                                    dst);
    }
  }

#if defined(TOKENSIFT_HAVE_X86_SIMD)
  // Ten puzzles of side 1 from the separator before the first
  // (grille/small_puzzles.h): puzzle i has its mask cell at 6i + 3 and its
  // text cell at 6i + 5, and shows its text cell four times and a line feed,
  // or the line feed alone. Output byte 5i + k is picked for each, and those
  // of a card without its hole are left out.
  TOKENSIFT_TARGET(kAvx512)
  static char* WriteOnesAvx512(const char* p, char* dst) {
    struct Picks {
      alignas(64) uint8_t text[64] = {};
      alignas(64) uint8_t mask[64] = {};
      uint64_t shown_cells = 0;
      uint64_t line_feeds = 0;
      constexpr Picks() {
        for (size_t i = 0; i < 10; ++i) {
          for (size_t k = 0; k < 5; ++k) {
            text[5 * i + k] = static_cast<uint8_t>(6 * i + 5);
            mask[5 * i + k] = static_cast<uint8_t>(6 * i + 3);
          }
          shown_cells |= uint64_t{0b1111} << 5 * i;
          line_feeds |= uint64_t{1} << (5 * i + 4);
        }
      }
    };
    static constexpr Picks kPicks;
    const __m512i bytes = _mm512_loadu_si512(p);
    const __m512i cells =
        _mm512_mask_permutexvar_epi8(_mm512_set1_epi8('\n'), kPicks.shown_cells,
                                     _mm512_load_si512(kPicks.text), bytes);
    const uint64_t shown =
        _mm512_mask_cmpeq_epi8_mask(
            kPicks.shown_cells,
            _mm512_maskz_permutexvar_epi8(
                kPicks.shown_cells, _mm512_load_si512(kPicks.mask), bytes),
            _mm512_set1_epi8(kHole)) |
        kPicks.line_feeds;
    _mm512_storeu_si512(dst, _mm512_maskz_compress_epi8(shown, cells));
    return dst + _mm_popcnt_u64(shown);
  }
#endif

  // For kMaxSmallSide < n <= kMaxRunSide.
  template <Isa isa>
  __attribute__((always_inline)) static char* WriteRows(size_t n,
                                                        const char* mask,
                                                        const char* text,
                                                        char* dst) {
    return decoder_internal::ShownKernels<isa>::Rows(n, mask, text, dst);
  }
};

#endif  // GRILLE_DECODER_H_
