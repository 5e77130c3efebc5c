#include "grille/card.h"

#include <cstring>
#include <string_view>

#include "common/space_bits.h"
#include "common/whitespace.h"

#if defined(TOKENSIFT_HAVE_NEON)
#include <arm_acle.h>
#endif

namespace {

// Byte by byte, for what the blocks leave and for processors without SIMD.
size_t TakeBytes(const unsigned char* s, size_t size, size_t wanted,
                 HoleRows* rows, size_t* used) {
  uint64_t bits = 0;
  size_t count = 0;
  size_t taken = 0;
  size_t i = 0;
  for (; i < size && taken < wanted; ++i) {
    if (IsSpace(s[i])) continue;
    bits |= uint64_t{s[i] == kHole} << count;
    ++taken;
    if (++count == 64) {
      rows->Append(bits, 64);
      bits = 0;
      count = 0;
    }
  }
  if (count != 0) rows->Append(bits, count);
  *used = i;
  return taken;
}

// The whitespace and the holes among 64 bytes, as bits, by level; and how
// a level takes the cells of a block that holds whitespace.
template <Isa isa>
struct BlockBits;

#if defined(TOKENSIFT_HAVE_X86_SIMD)
template <>
struct BlockBits<Isa::kSse2> {
  static void Of(const unsigned char* p, uint64_t* space, uint64_t* holes) {
    const __m128i hole = _mm_set1_epi8(kHole);
    *space = SpaceBits64<Isa::kSse2>(p);
    *holes = 0;
    for (int j = 0; j < 4; ++j) {
      const __m128i v =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
      *holes |= uint64_t{static_cast<uint16_t>(
                    _mm_movemask_epi8(_mm_cmpeq_epi8(v, hole)))}
                << 16 * j;
    }
  }

  // The cells of a block that holds whitespace, byte by byte.
  static size_t TakeMixed(const unsigned char* p, uint64_t /*space*/,
                          uint64_t /*holes*/, HoleRows* rows) {
    size_t used;
    return TakeBytes(p, 64, 64, rows, &used);
  }
};

template <>
struct BlockBits<Isa::kAvx2> {
  TOKENSIFT_TARGET(kAvx2)
  static void Of(const unsigned char* p, uint64_t* space, uint64_t* holes) {
    const __m256i hole = _mm256_set1_epi8(kHole);
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    *space = SpaceBits64<Isa::kAvx2>(p);
    *holes = uint64_t{static_cast<uint32_t>(
                 _mm256_movemask_epi8(_mm256_cmpeq_epi8(low, hole)))} |
             uint64_t{static_cast<uint32_t>(
                 _mm256_movemask_epi8(_mm256_cmpeq_epi8(high, hole)))}
                 << 32;
  }

  // The cells of a block that holds whitespace: its holes among its cells,
  // packed low with PEXT.
  TOKENSIFT_TARGET(kAvx2)
  static size_t TakeMixed(const unsigned char* /*p*/, uint64_t space,
                          uint64_t holes, HoleRows* rows) {
    const uint64_t cells = ~space;
    const size_t count = static_cast<size_t>(__builtin_popcountll(cells));
    rows->Append(_pext_u64(holes, cells), count);
    return count;
  }
};

template <>
struct BlockBits<Isa::kAvx512> : BlockBits<Isa::kAvx2> {
  TOKENSIFT_TARGET(kAvx512)
  static void Of(const unsigned char* p, uint64_t* space, uint64_t* holes) {
    *space = SpaceBits64<Isa::kAvx512>(p);
    *holes =
        _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), _mm512_set1_epi8(kHole));
  }
};

#endif

#if defined(TOKENSIFT_HAVE_NEON)
// The bits of `bits` where `gaps` is clear, packed low: each gap, from the
// highest down, is closed by moving the bits above it down one place. A
// block of a grid written a row to a line has a gap or two.
inline uint64_t CloseGaps(uint64_t bits, uint64_t gaps) {
  while (gaps != 0) {
    const uint64_t above = ~uint64_t{0} << (63 - __builtin_clzll(gaps));
    bits = (bits & ~above) | ((bits >> 1) & above);
    gaps &= ~above;
  }
  return bits;
}

template <>
struct BlockBits<Isa::kNeon> {
  static void Of(const unsigned char* p, uint64_t* space, uint64_t* holes) {
    const uint8x16x4_t bytes = vld4q_u8(p);
    uint8x16x4_t spaces, hole_masks;
    for (int k = 0; k < 4; ++k) {
      spaces.val[k] = SpaceMaskNeon(bytes.val[k]);
      hole_masks.val[k] = vceqq_u8(bytes.val[k], vdupq_n_u8(kHole));
    }
    *space = MaskBitsNeon(spaces);
    *holes = MaskBitsNeon(hole_masks);
  }

  // The cells of a block that holds whitespace: its holes among its cells,
  // with the gaps that the whitespace leaves closed.
  static size_t TakeMixed(const unsigned char* /*p*/, uint64_t space,
                          uint64_t holes, HoleRows* rows) {
    const size_t count = static_cast<size_t>(__builtin_popcountll(~space));
    rows->Append(CloseGaps(holes, space), count);
    return count;
  }
};
#endif

// Blocks of 64 bytes while 64 or more cells are wanted, so that no block
// holds too many: a block without whitespace, as most of a large grid is,
// gives its hole bits as they are, and any other its holes among its cells,
// as the level's kernel takes them.
template <Isa isa>
__attribute__((always_inline)) inline size_t TakeBlocks(const unsigned char* s,
                                                        size_t size,
                                                        size_t wanted,
                                                        HoleRows* rows,
                                                        size_t* used) {
  size_t taken = 0;
  size_t i = 0;
  for (; size - i >= 64 && wanted - taken >= 64; i += 64) {
    uint64_t space, holes;
    BlockBits<isa>::Of(s + i, &space, &holes);
    if (space == 0) {
      rows->Append(holes, 64);
      taken += 64;
    } else {
      taken += BlockBits<isa>::TakeMixed(s + i, space, holes, rows);
    }
  }
  size_t rest;
  taken += TakeBytes(s + i, size - i, wanted - taken, rows, &rest);
  *used = i + rest;
  return taken;
}
// The taking of holes for each level: blocks of 64 bytes, but for Scalar,
// a byte at a time, and Avx512, below.
struct TakeHolesAt {
  template <Isa isa>
  __attribute__((always_inline)) static size_t Run(const unsigned char* s,
                                                   size_t size, size_t wanted,
                                                   HoleRows* rows,
                                                   size_t* used) {
    return TakeBlocks<isa>(s, size, wanted, rows, used);
  }
};

template <>
inline size_t TakeHolesAt::Run<Isa::kScalar>(const unsigned char* s,
                                             size_t size, size_t wanted,
                                             HoleRows* rows, size_t* used) {
  return TakeBytes(s, size, wanted, rows, used);
}

#if defined(TOKENSIFT_HAVE_X86_SIMD)
// Takes the row that starts at s[*at], after any whitespace, when all its
// cells lie in s[0, size) with no whitespace among them, as they do in a
// grid written a row to a line: its hole bits are stored a word at a time
// from masked compares, and *at moves past its last cell. Returns false,
// with *at and the hole count as they were, when the row is not so; the
// words it stored then hold the bits that taking its cells one by one puts
// there again.
TOKENSIFT_TARGET(kAvx512)
inline bool TakeWholeRow(const unsigned char* s, size_t size, size_t* at,
                         HoleRows* rows) {
  size_t i = *at;
  while (i < size && IsSpace(s[i])) ++i;
  const size_t n = rows->side;
  if (size - i < n) return false;
  uint64_t* const word = rows->words + rows->row * rows->per_row;
  size_t holes = 0;
  for (size_t c = 0; c < n; c += 64) {
    const uint64_t cells =
        n - c >= 64 ? ~uint64_t{0} : (uint64_t{1} << (n - c)) - 1;
    const __m512i v = _mm512_maskz_loadu_epi8(cells, s + i + c);
    if ((SpaceBitsAvx512(v) & cells) != 0) return false;
    const uint64_t bits =
        _mm512_mask_cmpeq_epi8_mask(cells, v, _mm512_set1_epi8(kHole));
    word[c / 64] = bits;
    holes += static_cast<size_t>(_mm_popcnt_u64(bits));
  }
  rows->holes += holes;
  ++rows->row;
  *at = i + n;
  return true;
}

// Whole rows where the grid's lines are its rows, and blocks for the rest:
// the row it starts in, and the rows that are not whole in `s`.
template <>
TOKENSIFT_TARGET(kAvx512)
inline size_t TakeHolesAt::Run<Isa::kAvx512>(const unsigned char* s,
                                             size_t size, size_t wanted,
                                             HoleRows* rows, size_t* used) {
  size_t taken = 0;
  size_t i = 0;
  if (rows->column != 0) {
    const size_t rest = rows->side - rows->column;
    size_t part;
    taken = TakeBlocks<Isa::kAvx512>(s, size, rest < wanted ? rest : wanted,
                                     rows, &part);
    i = part;
    if (rows->column != 0) {
      *used = i;
      return taken;
    }
  }
  while (wanted - taken >= rows->side && TakeWholeRow(s, size, &i, rows)) {
    taken += rows->side;
  }
  size_t rest;
  taken +=
      TakeBlocks<Isa::kAvx512>(s + i, size - i, wanted - taken, rows, &rest);
  *used = i + rest;
  return taken;
}
#endif

void MirrorRowScalar(const uint64_t* row, size_t n, size_t per_row,
                     uint64_t* out) {
  for (size_t w = 0; w < per_row; ++w) {
    const size_t end = n - 64 * w;
    const size_t count = end < 64 ? end : 64;
    const size_t start = end - count;
    const size_t shift = start % 64;
    uint64_t bits = row[start / 64] >> shift;
    if (shift != 0 && shift + count > 64) {
      bits |= row[start / 64 + 1] << (64 - shift);
    }
    if (count < 64) bits &= (uint64_t{1} << count) - 1;
    out[w] = ReversedBits(bits, count);
  }
}

// The mirroring for each level, each with a body of its own.
struct MirrorRowsAt {
  template <Isa isa>
  static void Run(const uint64_t* rows, size_t n, size_t per_row, size_t count,
                  uint64_t* out);
};

template <>
inline void MirrorRowsAt::Run<Isa::kScalar>(const uint64_t* rows, size_t n,
                                            size_t per_row, size_t count,
                                            uint64_t* out) {
  for (size_t r = 0; r < count; ++r) {
    MirrorRowScalar(rows + r * per_row, n, per_row, out + r * per_row);
  }
}

#if defined(TOKENSIFT_HAVE_X86_SIMD)
// The bits of each byte of `v` in reverse order, by two lookups of a nibble
// each.
TOKENSIFT_TARGET(kAvx512) inline __m512i ReversedInBytes512(__m512i v) {
  // Byte x of each lane of 16 is the nibble x reversed, in the high half.
  const long long low = static_cast<long long>(0xe060a020c0408000);
  const long long high = static_cast<long long>(0xf070b030d0509010);
  const __m512i reversed_high = _mm512_set4_epi64(high, low, high, low);
  const __m512i reversed_low = _mm512_srli_epi16(reversed_high, 4);
  const __m512i nibble = _mm512_set1_epi8(0x0f);
  return _mm512_or_si512(
      _mm512_shuffle_epi8(reversed_high, _mm512_and_si512(v, nibble)),
      _mm512_shuffle_epi8(reversed_low,
                          _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble)));
}

// The 512 bits of `v` in reverse order: the bytes by a permute.
TOKENSIFT_TARGET(kAvx512) inline __m512i Reversed512(__m512i v) {
  const __m512i last_to_first = _mm512_set_epi64(
      0x0001020304050607, 0x08090a0b0c0d0e0f, 0x1011121314151617,
      0x18191a1b1c1d1e1f, 0x2021222324252627, 0x28292a2b2c2d2e2f,
      0x3031323334353637, 0x38393a3b3c3d3e3f);
  return ReversedInBytes512(
      _mm512_maskz_permutexvar_epi8(~uint64_t{0}, last_to_first, v));
}

// The bits of each of the eight words of `v` in reverse order: the bytes of
// each word by a shuffle.
TOKENSIFT_TARGET(kAvx512) inline __m512i ReversedWords512(__m512i v) {
  const long long low = 0x0001020304050607;
  const long long high = 0x08090a0b0c0d0e0f;
  return ReversedInBytes512(
      _mm512_shuffle_epi8(v, _mm512_set4_epi64(high, low, high, low)));
}

// Eight words of `out` at a time while all their columns lie in the row:
// the eight windows of 64 columns they mirror are shifted out of pairs of
// words of the row, and all 512 bits are then reversed at once. The fewer
// than 512 columns left at the row's start are reversed in one register
// too, as the low bits of its words, and shifted down into place.
TOKENSIFT_TARGET(kAvx512)
inline void MirrorRowAvx512(const uint64_t* row, size_t n, size_t per_row,
                            uint64_t* out) {
  size_t w = 0;
  for (; 64 * (w + 8) <= n; w += 8) {
    const size_t start = n - 64 * (w + 8);
    const uint64_t* const from = row + start / 64;
    const __m512i windows = _mm512_shrdv_epi64(
        _mm512_loadu_si512(from), _mm512_loadu_si512(from + 1),
        _mm512_set1_epi64(static_cast<long long>(start % 64)));
    _mm512_storeu_si512(out + w, Reversed512(windows));
  }
  if (w == per_row) return;
  // Columns [0, left) remain, 0 < left < 512, in the row's first words. Bit
  // c of the result is bit 512 - left + c of the reversed register, and
  // the bits at and past `left` that those words hold fall below that.
  const size_t left = n - 64 * w;
  const size_t words = per_row - w;
  const __mmask8 used = static_cast<__mmask8>((1u << words) - 1);
  const __m512i reversed = Reversed512(_mm512_maskz_loadu_epi64(used, row));
  const size_t shift = 512 - left;
  const unsigned whole = static_cast<unsigned>(shift / 64);
  const __m512i at =
      _mm512_add_epi64(_mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0),
                       _mm512_set1_epi64(static_cast<long long>(whole)));
  const __m512i low = _mm512_maskz_permutexvar_epi64(
      static_cast<__mmask8>(0xffu >> whole), at, reversed);
  const __m512i high = _mm512_maskz_permutexvar_epi64(
      static_cast<__mmask8>(0xffu >> (whole + 1)),
      _mm512_add_epi64(at, _mm512_set1_epi64(1)), reversed);
  _mm512_mask_storeu_epi64(
      out + w, used,
      _mm512_shrdv_epi64(
          low, high, _mm512_set1_epi64(static_cast<long long>(shift % 64))));
}

// A card of one word a row, a side of 64 at most, is mirrored eight rows at
// a time: each word reversed in its lane and shifted down into place. A
// wider one is mirrored a row at a time.
template <>
TOKENSIFT_TARGET(kAvx512)
inline void MirrorRowsAt::Run<Isa::kAvx512>(const uint64_t* rows, size_t n,
                                            size_t per_row, size_t count,
                                            uint64_t* out) {
  if (per_row != 1) {
    for (size_t r = 0; r < count; ++r) {
      MirrorRowAvx512(rows + r * per_row, n, per_row, out + r * per_row);
    }
    return;
  }
  const __m128i shift = _mm_cvtsi64_si128(static_cast<long long>(64 - n));
  // The unmasked shift starts from an undefined vector, which GCC 12 takes
  // for an uninitialized one; a mask that keeps every lane gives the same
  // instruction.
  constexpr __mmask8 kAll = 0xff;
  size_t r = 0;
  for (; r + 8 <= count; r += 8) {
    _mm512_storeu_si512(
        out + r,
        _mm512_maskz_srl_epi64(
            kAll, ReversedWords512(_mm512_loadu_si512(rows + r)), shift));
  }
  const __mmask8 rest = static_cast<__mmask8>((1u << (count - r)) - 1);
  _mm512_mask_storeu_epi64(
      out + r, rest,
      _mm512_maskz_srl_epi64(
          kAll, ReversedWords512(_mm512_maskz_loadu_epi64(rest, rows + r)),
          shift));
}
#endif

#if defined(TOKENSIFT_HAVE_NEON)
// Rows of one word, a side of 64 at most, each reversed and shifted into
// place; a wider row a word at a time from its end, each word shifted out
// of two, and what is left at the row's start shifted into place.
template <>
inline void MirrorRowsAt::Run<Isa::kNeon>(const uint64_t* rows, size_t n,
                                          size_t per_row, size_t count,
                                          uint64_t* out) {
  if (per_row == 1) {
    for (size_t r = 0; r < count; ++r) out[r] = __rbitll(rows[r] << (64 - n));
    return;
  }
  const size_t whole = n / 64;
  const size_t shift = n % 64;
  for (size_t r = 0; r < count; ++r) {
    const uint64_t* const row = rows + r * per_row;
    uint64_t* const to = out + r * per_row;
    // Word w mirrors columns [n - 64(w + 1), n - 64w); a shift of 0 takes
    // nothing from the word above, which may be the next row's.
    for (size_t w = 0; w < whole; ++w) {
      const uint64_t* const from = row + whole - 1 - w;
      to[w] = __rbitll((from[0] >> shift) | (from[1] << 1 << (63 - shift)));
    }
    if (shift != 0) to[whole] = __rbitll(row[0] << (64 - shift));
  }
}
#endif

constexpr auto kTakeHolesRows =
    MakeVersions<TakeHolesFn, TakeHolesAt, Isa::kAvx512, Isa::kAvx2, Isa::kSse2,
                 Isa::kNeon, Isa::kScalar>();
constexpr auto kMirrorRowsRows =
    MakeVersions<MirrorRowsFn, MirrorRowsAt, Isa::kAvx512, Isa::kNeon,
                 Isa::kScalar>();

// The first rows of holes take about this many bytes, small enough to cost
// nothing when a huge side is followed by a few cells, and large enough that
// big cards double only a handful of times.
constexpr size_t kFirstWords = (size_t{1} << 16) / sizeof(uint64_t);

// Makes room in `words` for `size` words and one more, keeping those it
// holds and doubling as far as `most`, and returns the room in words, at
// most `most`, or 0 when memory runs out.
size_t Reserve(Buffer& words, size_t size, size_t most) {
  constexpr size_t kWord = sizeof(uint64_t);
  if (!words.Grow((size + 1) * kWord, (most + 1) * kWord)) return 0;
  const size_t room = words.capacity() / kWord - 1;
  return room < most ? room : most;
}

}  // namespace

const VersionList<TakeHolesFn> kTakeHolesVersions = ListOf(kTakeHolesRows);
const VersionList<MirrorRowsFn> kMirrorRowsVersions = ListOf(kMirrorRowsRows);

GridResult ReadCard(Reader& in, uint64_t side, Card* card) {
  static const TakeHolesFn take = Pick(kTakeHolesVersions);
  static const MirrorRowsFn mirror = Pick(kMirrorRowsVersions);
  card->holes_ = card->mirrored_ = nullptr;
  card->side_ = card->per_row_ = card->holes_count_ = 0;
  if (side > kMaxSide) return {GridStatus::kTooLarge, 0};
  const size_t n = static_cast<size_t>(side);
  if (n == 0) return {GridStatus::kFilled, 0};
  const size_t per_row = (n + 63) / 64;
  const size_t total = n * n;

  // Storage is counted in words, for a row alone may hold more cells than
  // the input does. The words in use, and the one after them, start zero.
  const size_t words = n * per_row;
  const bool small = n <= Card::kInlineSide;
  Buffer& heap = card->heap_holes_;
  size_t capacity = words;
  if (!small) {
    capacity = Reserve(heap, words < kFirstWords ? words : kFirstWords, words);
    if (capacity == 0) return {GridStatus::kOutOfMemory, 0};
  }
  uint64_t* holes = small ? card->inline_ : static_cast<uint64_t*>(heap.data());
  std::memset(holes, 0, (capacity + 1) * sizeof(uint64_t));

  HoleRows rows{holes, n, per_row, 0, 0};
  size_t filled = 0;
  for (;;) {
    // The cells whose bits fall in the words there are.
    const size_t part = (capacity % per_row) * 64;
    const size_t room = capacity / per_row * n + (part < n ? part : n);
    while (filled < room) {
      const std::string_view block = in.Peek();
      if (block.empty()) return {GridStatus::kCutShort, filled};
      size_t used;
      filled += take(reinterpret_cast<const unsigned char*>(block.data()),
                     block.size(), room - filled, &rows, &used);
      in.Consume(used);
    }
    if (filled == total) break;
    const size_t grown = Reserve(heap, capacity + 1, words);
    if (grown == 0) return {GridStatus::kOutOfMemory, filled};
    rows.words = holes = static_cast<uint64_t*>(heap.data());
    std::memset(holes + capacity + 1, 0, (grown - capacity) * sizeof(uint64_t));
    capacity = grown;
  }

  uint64_t* mirrored = card->inline_ + Card::kInlineSide;
  if (!small) {
    if (Reserve(card->heap_mirrored_, words, words) == 0) {
      return {GridStatus::kOutOfMemory, filled};
    }
    mirrored = static_cast<uint64_t*>(card->heap_mirrored_.data());
  }
  mirror(holes, n, per_row, n, mirrored);
  card->holes_ = holes;
  card->mirrored_ = mirrored;
  card->holes_count_ = rows.holes;
  card->side_ = n;
  card->per_row_ = per_row;
  return {GridStatus::kFilled, filled};
}
