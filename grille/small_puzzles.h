// The small-puzzle path: puzzles of a side up to kMaxRunSide taken whole
// from the input already read, without copying their cells, where they lie
// in the layout small puzzles mostly have.
//
// In that layout a puzzle of side n is a separator, the side as one or two
// digits (the first not 0), and its two grids as 2n rows, each one
// whitespace byte (a line feed or a blank) and then n non-whitespace bytes.
// CheckRowsFor<isa>(s, size, n) looks at s[0, size), right after the side:
// when it begins with those rows and holds at least kAfterRows bytes after
// them, it returns the bytes they take, 2n(n + 1), which end with the last
// cell; otherwise 0. Row r of the two grids then has its cells at
// s + r(n + 1) + 1, where they can be read in place. It is written for
// instruction set `isa`, and must be inlined into code that may run it
// (common/simd.h).
//
// A small-puzzle run is a PuzzleRun (grille/puzzles.h) that takes every
// puzzle in that layout from the start of the block on, and stops before the
// first that is not. It hands each to the program's Action, a type with
//   static constexpr size_t MostBytes(size_t n);
//   template <size_t n, Isa isa>
//   static char* Write(const char* mask, const char* text, char* dst);
//   template <Isa isa>
//   static char* WriteRows(size_t n, const char* mask, const char* text,
//                          char* dst);
// where Write, for a small side n (grille/grid.h), and WriteRows, for any
// side up to kMaxRunSide, store at `dst` what the program writes for the
// puzzle whose mask and text rows start at `mask` and `text`, n + 1 bytes
// apart, and return the end of it. They use no instructions beyond `isa`,
// store at most MostBytes(n) bytes, and may read up to kAfterRows bytes
// past the last cell, as they may past the cells of a Grid. An Action may
// also have
//   static char* WriteOnesAvx512(const char* p, char* dst);
// (below). kSmallPuzzleRunVersions<Action> lists the run in every version,
// for Pick().
#ifndef GRILLE_SMALL_PUZZLES_H_
#define GRILLE_SMALL_PUZZLES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "common/simd.h"
#include "common/space_bits.h"
#include "common/whitespace.h"
#include "common/writer.h"
#include "grille/grid.h"
#include "grille/puzzles.h"

constexpr size_t kAfterRows = kGridPadding;
// The row check loads whole blocks of 16 bytes.
static_assert(kAfterRows >= 16);

// The largest side the run takes: two digits, and a row of cells in one
// word of bits.
constexpr size_t kMaxRunSide = 32;
static_assert(kMaxRunSide >= kMaxSmallSide && kMaxRunSide <= 64);

namespace small_puzzles_internal {

// The bytes two grids of side n take as rows.
constexpr size_t Span(size_t n) { return 2 * n * (n + 1); }

// How the rows of a puzzle lie: not as the run wants them; as it wants
// them; or so and before a puzzle of the same side, which the Avx512
// version alone tells.
enum class Laid { kNot, kAlone, kBeforeSameSide };

// What differs between the levels of the run (below).
template <Isa isa>
struct RunKernels;

// For two grids of side n laid out as rows from s[0], and block j of 16
// bytes: bit i of space[start[n] + j] is set when byte i of the block leads
// a row.
struct RowLayouts {
  static constexpr size_t kBlocks = [] {
    size_t blocks = 0;
    for (size_t n = 1; n <= kMaxRunSide; ++n) blocks += (Span(n) + 15) / 16;
    return blocks;
  }();
  uint16_t start[kMaxRunSide + 1] = {};
  // Three more blocks, so that four blocks may be read as one word from any
  // side's last.
  uint16_t space[kBlocks + 3] = {};
  constexpr RowLayouts() {
    size_t at = 0;
    for (size_t n = 1; n <= kMaxRunSide; ++n) {
      start[n] = static_cast<uint16_t>(at);
      for (size_t i = 0; i < Span(n); i += n + 1) {
        space[at + i / 16] |= static_cast<uint16_t>(1u << (i % 16));
      }
      at += (Span(n) + 15) / 16;
    }
  }
};
inline constexpr RowLayouts kRowLayouts;

#if defined(TOKENSIFT_HAVE_X86_SIMD)
// Four blocks at a time, loading only the bytes of the rows.
TOKENSIFT_TARGET(kAvx512)
inline bool LaidOutAvx512(const unsigned char* s, size_t span,
                          const uint16_t* layout) {
  for (size_t j = 0; 64 * j < span; ++j) {
    const size_t rest = span - 64 * j;
    const uint64_t looked_at = _bzhi_u64(~uint64_t{0}, rest >= 64 ? 64 : rest);
    uint64_t expected;
    std::memcpy(&expected, layout + 4 * j, sizeof expected);
    const __m512i bytes = _mm512_maskz_loadu_epi8(looked_at, s + 64 * j);
    if ((SpaceBitsAvx512(bytes) ^ expected) & looked_at) return false;
  }
  return true;
}

// The Avx512 run checks a puzzle of a small side n >= 2 together with the
// header of the next: from the separator that leads its first row, the
// whitespace must lie where its rows put it, and then the next puzzle's
// separator, side digit and separator follow when it has the same side.
// Bit i of word j of `space` is set where byte 64j + i is whitespace then;
// `rows` covers the puzzle's rows and `next` the next one's header.
template <size_t n>
struct NextSideLayout {
  static constexpr size_t kSpan = Span(n);
  static constexpr size_t kWords = (kSpan + 3 + 63) / 64;
  uint64_t space[kWords] = {};
  uint64_t rows[kWords] = {};
  uint64_t next[kWords] = {};
  constexpr NextSideLayout() {
    for (size_t i = 0; i < kSpan + 3; ++i) {
      const bool leads_row = i < kSpan && i % (n + 1) == 0;
      const bool separates = i == kSpan || i == kSpan + 2;
      space[i / 64] |= uint64_t{leads_row || separates} << (i % 64);
      (i < kSpan ? rows : next)[i / 64] |= uint64_t{1} << (i % 64);
    }
  }
};

// For rows of side n at s, with at least Span(n) + kAfterRows bytes there.
template <size_t n>
TOKENSIFT_TARGET(kAvx512)
inline Laid LaidOutBeforeAvx512(const unsigned char* s) {
  static constexpr NextSideLayout<n> kLayout;
  uint64_t off_rows = 0, off_next = 0;
  for (size_t j = 0; j < kLayout.kWords; ++j) {
    const __m512i bytes =
        _mm512_maskz_loadu_epi8(kLayout.rows[j] | kLayout.next[j], s + 64 * j);
    const uint64_t off = SpaceBitsAvx512(bytes) ^ kLayout.space[j];
    off_rows |= off & kLayout.rows[j];
    off_next |= off & kLayout.next[j];
  }
  if (off_rows != 0) return Laid::kNot;
  return off_next == 0 && s[kLayout.kSpan + 1] == '0' + n
             ? Laid::kBeforeSameSide
             : Laid::kAlone;
}
#endif

}  // namespace small_puzzles_internal

// The whitespace must be where the rows put it, as far as they go.
template <Isa isa>
__attribute__((always_inline)) inline size_t CheckRowsFor(
    const unsigned char* s, size_t size, size_t n) {
  using small_puzzles_internal::kRowLayouts;
  const size_t span = small_puzzles_internal::Span(n);
  if (size < span + kAfterRows) return 0;
  // The rows of side 1 are four bytes, fewer than a block is worth.
  if (n == 1) {
    const unsigned laid_out = unsigned{IsSpace(s[0])} & !IsSpace(s[1]) &
                              unsigned{IsSpace(s[2])} & !IsSpace(s[3]);
    return laid_out != 0 ? span : 0;
  }
  const uint16_t* const layout = kRowLayouts.space + kRowLayouts.start[n];
  return small_puzzles_internal::RunKernels<isa>::RowsSpan(s, span, layout);
}

// Puzzles of side 1 laid out as rows take six bytes each: a separator, the
// digit 1, a separator, the mask's cell, a separator and the text's cell.
// Where kOnes of them follow one another, the Avx512 run checks them with
// one classification and writes them with one call of the Action's
// WriteOnesAvx512(p, dst), given the separator before the first, if it has
// one, or else of Write<1, Isa::kAvx512> for each; the Neon run checks them
// with one classification too, and writes each with Write<1, Isa::kNeon>.
constexpr size_t kOnes = 10;
constexpr size_t kOnesSpan = 6 * kOnes;
// So many bytes from the first separator that the last of the puzzles has
// what the other versions want after it.
constexpr size_t kOnesBlock = kOnesSpan + 2 + 4 + kAfterRows;
static_assert(kOnesBlock >= 64);

namespace small_puzzles_internal {

#if defined(TOKENSIFT_HAVE_X86_SIMD)
// The whitespace of kOnes puzzles of side 1, and where their digits lie.
struct OnesLayout {
  uint64_t space = 0;
  uint64_t digits = 0;
  constexpr OnesLayout() {
    for (size_t i = 0; i < kOnesSpan; i += 6) {
      space |= uint64_t{0b10101} << i;
      digits |= uint64_t{1} << (i + 1);
    }
  }
};
inline constexpr OnesLayout kOnesLayout;

TOKENSIFT_TARGET(kAvx512)
inline bool OnesLaidOutAvx512(const unsigned char* p) {
  constexpr uint64_t kLookedAt = (uint64_t{1} << kOnesSpan) - 1;
  const __m512i bytes = _mm512_loadu_si512(p);
  const uint64_t ones = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('1'));
  return ((SpaceBitsAvx512(bytes) ^ kOnesLayout.space) & kLookedAt) == 0 &&
         (ones & kOnesLayout.digits) == kOnesLayout.digits;
}
#endif

// The kernels of the run that every level has: the row check block by
// block of 16 bytes, and a puzzle looked at on its own.
template <Isa isa>
struct GenericRunKernels {
  // `span` when the whitespace of the `span` bytes at s lies where `layout`
  // has it, else 0, block by block; the last block is looked at only as far
  // as the rows go.
  __attribute__((always_inline)) static size_t RowsSpan(
      const unsigned char* s, size_t span, const uint16_t* layout) {
    for (size_t j = 0; 16 * j < span; ++j) {
      const size_t rest = span - 16 * j;
      const unsigned looked_at = rest >= 16 ? 0xffff : (1u << rest) - 1;
      if ((SpaceBits16<isa>(s + 16 * j) ^ layout[j]) & looked_at) {
        return 0;
      }
    }
    return span;
  }

  // Whether rows of the small side n lie at s[rows] as CheckRowsFor wants
  // them.
  template <size_t n>
  __attribute__((always_inline)) static Laid SmallRowsAt(const unsigned char* s,
                                                         size_t size,
                                                         size_t rows) {
    return CheckRowsFor<isa>(s + rows, size - rows, n) == 0 ? Laid::kNot
                                                            : Laid::kAlone;
  }

  // Whether the puzzle at s[at], right after rows of side n that SmallRowsAt
  // found `laid`, has the same side.
  template <size_t n>
  __attribute__((always_inline)) static bool NextHasSide(Laid /*laid*/,
                                                         const unsigned char* s,
                                                         size_t at) {
    // The rows leave at least kAfterRows bytes after them.
    return s[at + 1] == '0' + n && IsSpace(s[at]) && IsSpace(s[at + 2]);
  }

  // Whether kOnes puzzles of side 1 lie at s[at], to be taken at once:
  // no level but Avx512 looks.
  __attribute__((always_inline)) static bool OnesAt(const unsigned char*,
                                                    size_t, size_t) {
    return false;
  }

  // Writes the kOnes puzzles of side 1 from the separator at p on.
  template <typename Action>
  __attribute__((always_inline)) static char* WriteOnes(const unsigned char* p,
                                                        char* dst) {
    const char* const first = reinterpret_cast<const char*>(p);
    for (size_t i = 0; i < kOnesSpan; i += 6) {
      dst = Action::template Write<1, isa>(first + i + 3, first + i + 5, dst);
    }
    return dst;
  }
};

template <Isa isa>
struct RunKernels : GenericRunKernels<isa> {};

#if defined(TOKENSIFT_HAVE_X86_SIMD)
template <typename Action, typename = void>
struct WritesOnesAvx512 : std::false_type {};
template <typename Action>
struct WritesOnesAvx512<Action, std::void_t<decltype(&Action::WriteOnesAvx512)>>
    : std::true_type {};

// The Avx512 run checks rows four blocks at a time, a small puzzle together
// with the header of the next, and kOnes puzzles of side 1 at once.
template <>
struct RunKernels<Isa::kAvx512> : GenericRunKernels<Isa::kAvx512> {
  using Generic = GenericRunKernels<Isa::kAvx512>;

  TOKENSIFT_TARGET(kAvx512)
  static size_t RowsSpan(const unsigned char* s, size_t span,
                         const uint16_t* layout) {
    return LaidOutAvx512(s, span, layout) ? span : 0;
  }

  template <size_t n>
  TOKENSIFT_TARGET(kAvx512)
  static Laid SmallRowsAt(const unsigned char* s, size_t size, size_t rows) {
    if constexpr (n >= 2) {
      if (size - rows < Span(n) + kAfterRows) return Laid::kNot;
      return LaidOutBeforeAvx512<n>(s + rows);
    } else {
      return Generic::SmallRowsAt<n>(s, size, rows);
    }
  }

  template <size_t n>
  __attribute__((always_inline)) static bool NextHasSide(Laid laid,
                                                         const unsigned char* s,
                                                         size_t at) {
    if constexpr (n >= 2) {
      return laid == Laid::kBeforeSameSide;
    } else {
      return Generic::NextHasSide<n>(laid, s, at);
    }
  }

  TOKENSIFT_TARGET(kAvx512)
  static bool OnesAt(const unsigned char* s, size_t size, size_t at) {
    return size - at >= kOnesBlock && OnesLaidOutAvx512(s + at);
  }

  template <typename Action>
  TOKENSIFT_TARGET(kAvx512)
  static char* WriteOnes(const unsigned char* p, char* dst) {
    if constexpr (WritesOnesAvx512<Action>::value) {
      return Action::WriteOnesAvx512(reinterpret_cast<const char*>(p), dst);
    } else {
      return Generic::WriteOnes<Action>(p, dst);
    }
  }
};
#endif

#if defined(TOKENSIFT_HAVE_NEON)
// The 64 bytes from the separator before the first of kOnes puzzles of
// side 1, as masks of 0xff and 0: where whitespace lies (the even bytes),
// where the digits lie, and which bytes the puzzles take.
struct OnesMasks {
  uint8_t space[64] = {};
  uint8_t digits[64] = {};
  uint8_t taken[64] = {};
  constexpr OnesMasks() {
    for (size_t i = 0; i < kOnesSpan; ++i) {
      space[i] = i % 2 == 0 ? 0xff : 0;
      digits[i] = i % 6 == 1 ? 0xff : 0;
      taken[i] = 0xff;
    }
  }
};
inline constexpr OnesMasks kOnesMasks;

// The whitespace of the puzzles' bytes where their layout has it, and the
// digit 1 where it has a digit.
inline bool OnesLaidOutNeon(const unsigned char* p) {
  const uint8x16x4_t bytes = vld1q_u8_x4(p);
  uint8x16_t off = vdupq_n_u8(0);
  for (int k = 0; k < 4; ++k) {
    const uint8x16_t v = bytes.val[k];
    const uint8x16_t space =
        veorq_u8(SpaceMaskNeon(v), vld1q_u8(kOnesMasks.space + 16 * k));
    const uint8x16_t digit = vbicq_u8(vld1q_u8(kOnesMasks.digits + 16 * k),
                                      vceqq_u8(v, vdupq_n_u8('1')));
    off = vorrq_u8(off, vandq_u8(vorrq_u8(space, digit),
                                 vld1q_u8(kOnesMasks.taken + 16 * k)));
  }
  return vmaxvq_u8(off) == 0;
}

// The Neon run checks rows a window of 64 bytes at a time, as the 64-byte
// whitespace bits take them: whole windows while they lie in the rows, then
// one that starts at a multiple of 16 and ends at or past the rows' last
// byte, but no more than kAfterRows bytes past the rows, looked at as far as
// the rows go. Rows that take less than such a window are checked block by
// block. It takes kOnes puzzles of side 1 at once.
template <>
struct RunKernels<Isa::kNeon> : GenericRunKernels<Isa::kNeon> {
  using Generic = GenericRunKernels<Isa::kNeon>;

  __attribute__((always_inline)) static size_t RowsSpan(
      const unsigned char* s, size_t span, const uint16_t* layout) {
    if (span + kAfterRows < 64) return Generic::RowsSpan(s, span, layout);
    size_t at = 0;
    for (; at + 64 <= span; at += 64) {
      if (SpaceBits64<Isa::kNeon>(s + at) != Expected(layout, at)) return 0;
    }
    if (at == span) return span;
    const size_t last = (span + kAfterRows - 64) / 16 * 16;
    const uint64_t looked_at = (uint64_t{1} << (span - last)) - 1;
    return ((SpaceBits64<Isa::kNeon>(s + last) ^ Expected(layout, last)) &
            looked_at) == 0
               ? span
               : 0;
  }

  // The layout of the window of 64 bytes from byte `at`, a multiple of 16.
  static uint64_t Expected(const uint16_t* layout, size_t at) {
    uint64_t expected;
    std::memcpy(&expected, layout + at / 16, sizeof expected);
    return expected;
  }

  __attribute__((always_inline)) static bool OnesAt(const unsigned char* s,
                                                    size_t size, size_t at) {
    return size - at >= kOnesBlock && OnesLaidOutNeon(s + at);
  }
};
#endif

}  // namespace small_puzzles_internal

// The row check with the side given when running, for the tests and the
// fuzz target, which check each version on its own: the run inlines
// CheckRowsFor into its code for each small side instead. A side of 0 or
// past kMaxRunSide takes nothing.
using CheckRowsFn = size_t (*)(const unsigned char* s, size_t size,
                               size_t side);

// The versions of the row check, fastest first (common/simd.h).
extern const VersionList<CheckRowsFn> kCheckRowsVersions;

namespace small_puzzles_internal {

// Output is reserved at least this much at a time, which holds the output
// of many small puzzles, so that a puzzle costs the writer nothing, and
// little enough that the writer's buffer is nearly full when it has to be
// written to make room.
constexpr size_t kReservation = size_t{1} << 12;

// The side of the puzzle at s[at], a separator and one or two digits, the
// first not 0, followed by whitespace, where the run takes that side; and in
// `*rows` where its rows start. Otherwise 0: the end marker, a leading zero,
// a side past kMaxRunSide or no side at all, where the run ends.
__attribute__((always_inline)) inline size_t SideAt(const unsigned char* s,
                                                    size_t size, size_t at,
                                                    size_t* rows) {
  if (size - at < 4 || !IsSpace(s[at])) return 0;
  const unsigned first = s[at + 1] - unsigned{'0'};
  if (first - 1 >= 9) return 0;
  if (IsSpace(s[at + 2])) {
    *rows = at + 2;
    return first;
  }
  const unsigned second = s[at + 2] - unsigned{'0'};
  const size_t n = 10 * first + second;
  if (second >= 10 || !IsSpace(s[at + 3]) || n > kMaxRunSide) return 0;
  *rows = at + 3;
  return n;
}

// Each turn takes a puzzle whose side SideAt reads and whose rows lie as the
// run wants them. Puzzles of one small side often come one after another,
// so a small side's turn goes on while the side stays the same, with the
// side as a constant, and hands the next side to the turn after it.
template <Isa isa, typename Action>
__attribute__((always_inline)) inline size_t TakeSmallPuzzlesWith(
    std::string_view block, Writer& out, int64_t* puzzles) {
  using Kernels = RunKernels<isa>;
  const auto* const s = reinterpret_cast<const unsigned char*>(block.data());
  const size_t size = block.size();
  size_t at = 0;
  int64_t taken = 0;
  char* start = nullptr;
  char* dst = nullptr;
  char* limit = nullptr;
  const auto make_room = [&](size_t bytes) __attribute__((always_inline)) {
    if (static_cast<size_t>(limit - dst) < bytes) {
      if (dst != nullptr) out.Commit(static_cast<size_t>(dst - start));
      const size_t room = bytes > kReservation ? bytes : kReservation;
      start = dst = out.Reserve(room);
      limit = start + room;
    }
  };
  size_t rows = 0;
  size_t n = SideAt(s, size, at, &rows);
  while (n != 0) {
    if (n > kMaxSmallSide) {
      make_room(Action::MostBytes(n));
      const size_t span = CheckRowsFor<isa>(s + rows, size - rows, n);
      if (span == 0) break;
      const char* const mask = reinterpret_cast<const char*>(s + rows) + 1;
      dst = Action::template WriteRows<isa>(n, mask, mask + n * (n + 1), dst);
      at = rows + span;
      ++taken;
      n = SideAt(s, size, at, &rows);
      continue;
    }
    n = ForSmallSide(
        n, [&](auto side) __attribute__((always_inline)) {
          constexpr size_t kSide = decltype(side)::value;
          for (;;) {
            if constexpr (kSide == 1) {
              if (Kernels::OnesAt(s, size, at)) {
                make_room(kOnes * Action::MostBytes(1));
                dst = Kernels::template WriteOnes<Action>(s + at, dst);
                at += kOnesSpan;
                taken += kOnes;
                const size_t next = SideAt(s, size, at, &rows);
                if (next != kSide) return next;
                continue;
              }
            }
            make_room(Action::MostBytes(kSide));
            const Laid laid =
                Kernels::template SmallRowsAt<kSide>(s, size, rows);
            if (laid == Laid::kNot) return size_t{0};
            const char* const mask =
                reinterpret_cast<const char*>(s + rows) + 1;
            dst = Action::template Write<kSide, isa>(
                mask, mask + kSide * (kSide + 1), dst);
            at = rows + Span(kSide);
            ++taken;
            if (Kernels::template NextHasSide<kSide>(laid, s, at)) {
              rows = at + 2;
              continue;
            }
            return SideAt(s, size, at, &rows);
          }
        });
  }
  if (dst != nullptr) out.Commit(static_cast<size_t>(dst - start));
  *puzzles = taken;
  return at;
}

// The run for each level: one body, with the kernels of the level.
template <typename Action>
struct SmallPuzzleRunAt {
  template <Isa isa>
  __attribute__((always_inline)) static size_t Run(std::string_view block,
                                                   Writer& out,
                                                   int64_t* puzzles) {
    return TakeSmallPuzzlesWith<isa, Action>(block, out, puzzles);
  }
};

template <typename Action>
inline constexpr auto kSmallPuzzleRunRows =
    MakeVersions<PuzzleRun, SmallPuzzleRunAt<Action>, Isa::kAvx512, Isa::kSsse3,
                 Isa::kSse2, Isa::kNeon, Isa::kScalar>();

}  // namespace small_puzzles_internal

template <typename Action>
inline constexpr VersionList<PuzzleRun> kSmallPuzzleRunVersions =
    ListOf(small_puzzles_internal::kSmallPuzzleRunRows<Action>);

#endif  // GRILLE_SMALL_PUZZLES_H_
