// Card and ReadCard: the mask grid of a grille puzzle, kept as its holes.
//
// A Card of side n keeps, for every row of the mask, one bit per cell that
// tells whether the cell is a hole (the byte 'O'), and the same row mirrored
// left to right: bit c of holes(r) stands for cell (r, c), and bit c of
// mirrored(r) for cell (r, n - 1 - c). A row is words_per_row() =
// ceil(n / 64) words, column c in bit c % 64 of word c / 64, and the bits
// past column n - 1 are clear. The cells themselves are not kept, so a card
// takes a quarter of a byte per cell where a Grid takes one.
//
// ReadCard reads the next n * n non-whitespace bytes of a Reader, skipping
// whitespace wherever it stands, exactly as readGrid does (grille/grid.h),
// and turns them into the card's bits straight from the input block. The
// side comes from the input and may claim far more cells than it holds, so
// storage follows what is read: the rows of holes start small and double as
// cells arrive, and the mirrored rows are made once the grid is whole, when
// the input has held every cell. Memory is therefore at most about a
// quarter of a byte per cell read, and a few pages.
//
// Its results are readGrid's: kTooLarge for a side past kMaxSide, before
// anything is read; on success the card holds the bits and its side; on any
// failure it is left empty (side 0) with the count of cells read before the
// input ended or failed (kCutShort) or memory ran out (kOutOfMemory), and the
// Reader then describes an input failure through Reader::Unexpected.
// Nothing throws and nothing aborts.
//
// The bits are taken by the fastest version of TakeHoles that this
// processor has (common/simd.h); the versions are listed so that tests and
// fuzzers can check each against the Scalar one.
#ifndef GRILLE_CARD_H_
#define GRILLE_CARD_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "common/buffer.h"
#include "common/reader.h"
#include "common/simd.h"
#include "grille/grid.h"

constexpr char kHole = 'O';

// Each byte of `bits` with its bits in reverse order.
inline uint64_t ReversedInBytes(uint64_t bits) {
  bits =
      ((bits >> 4) & 0x0f0f0f0f0f0f0f0f) | ((bits & 0x0f0f0f0f0f0f0f0f) << 4);
  bits =
      ((bits >> 2) & 0x3333333333333333) | ((bits & 0x3333333333333333) << 2);
  return ((bits >> 1) & 0x5555555555555555) |
         ((bits & 0x5555555555555555) << 1);
}

// The low `count` bits of `bits` in reverse order, for 1 <= count <= 64.
inline uint64_t ReversedBits(uint64_t bits, size_t count) {
  return ReversedInBytes(__builtin_bswap64(bits)) >> (64 - count);
}

class Card {
 public:
  Card() = default;
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;

  size_t side() const { return side_; }
  size_t words_per_row() const { return per_row_; }
  // The holes of the card, which each position shows as many text bytes of.
  size_t hole_count() const { return holes_count_; }
  const uint64_t* holes(size_t r) const { return holes_ + r * per_row_; }
  const uint64_t* mirrored(size_t r) const { return mirrored_ + r * per_row_; }

 private:
  // The words of the holes and of the mirrored rows are kept from one card
  // to the next read into the same Card, so that a run of large puzzles
  // allocates, and has the system give it pages, once; each has one word
  // more, which the mirroring may read past a row.
  // Cards of up to this side, one word a row, are kept in the Card itself:
  // an input of many small puzzles would otherwise spend much of its time
  // allocating.
  static constexpr size_t kInlineSide = 64;

  friend GridResult ReadCard(Reader& in, uint64_t side, Card* card);

  const uint64_t* holes_ = nullptr;
  const uint64_t* mirrored_ = nullptr;
  size_t side_ = 0;
  size_t per_row_ = 0;
  size_t holes_count_ = 0;
  Buffer heap_holes_;
  Buffer heap_mirrored_;
  uint64_t inline_[2 * kInlineSide + 1];
};

GridResult ReadCard(Reader& in, uint64_t side, Card* card);

// Where TakeHoles puts the bit of each cell it takes: in rows of `per_row`
// words, zeroed ahead, from cell (row, column) of a card of side `side` on;
// and how many of those bits are set.
struct HoleRows {
  uint64_t* words;
  size_t side;
  size_t per_row;
  size_t row;
  size_t column;
  size_t holes = 0;

  // Puts the `count` <= 64 low bits of `bits`, which has none set above
  // them, as the next `count` cells.
  void Append(uint64_t bits, size_t count) {
    holes += static_cast<size_t>(__builtin_popcountll(bits));
    for (;;) {
      const size_t room = side - column;
      const size_t take = count < room ? count : room;
      uint64_t* const word = words + row * per_row + column / 64;
      const size_t shift = column % 64;
      const uint64_t part =
          take == 64 ? bits : bits & ((uint64_t{1} << take) - 1);
      word[0] |= part << shift;
      if (shift + take > 64) word[1] |= part >> (64 - shift);
      column += take;
      if (column == side) {
        column = 0;
        ++row;
      }
      if (take == count) return;
      // take < count <= 64 here.
      bits >>= take;
      count -= take;
    }
  }
};

// Takes cells from s[0, size) until `wanted` are taken or the bytes run
// out, and appends the hole bit of each to `rows`, which has room for
// `wanted` more. Returns the number taken and stores in `*used` the bytes
// consumed; no byte after the last wanted cell is consumed. A version
// loads only bytes of s[0, size).
using TakeHolesFn = size_t (*)(const unsigned char* s, size_t size,
                               size_t wanted, HoleRows* rows, size_t* used);

// The versions of TakeHoles, fastest first (common/simd.h).
extern const VersionList<TakeHolesFn> kTakeHolesVersions;

// Mirrors the `count` rows of `per_row` words each of a card of side n, at
// `rows`, into as many rows at `out`: bit c of a row of `out` is bit n - 1 - c
// of the same row at `rows`, whose bits at and past n are clear. It may read
// one word past the last row.
using MirrorRowsFn = void (*)(const uint64_t* rows, size_t n, size_t per_row,
                              size_t count, uint64_t* out);

// The versions of MirrorRows, fastest first (common/simd.h).
extern const VersionList<MirrorRowsFn> kMirrorRowsVersions;

#endif  // GRILLE_CARD_H_
