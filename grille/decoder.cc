#include "grille/decoder.h"

#include <cstddef>

#include "common/simd.h"

namespace decoder_internal {
namespace {

static_assert(kPiece + kSlack <= Writer::kDefaultCapacity,
              "a piece of a row must fit the writer's buffer as it is");
// Loads of 16 and 8 bytes from a cell stay within the grid's padding.
static_assert(kGridPadding >= 16);

// A card whose positions all fit one piece of output is written in one
// reservation.
constexpr size_t kMostInOnePiece = 64;
static_assert(4 * kMostInOnePiece * kMostInOnePiece + 1 + kSlack <=
              Writer::kDefaultCapacity);

// Gathers the bytes of the `n` cells at `cells` under the holes of the card
// row `bits` to `dst`, and returns the end of what it kept; up to kSlack
// bytes past it may be stored.
template <Isa isa>
__attribute__((always_inline)) inline char* GatherCells(const uint64_t* bits,
                                                        const char* cells,
                                                        size_t n, char* dst) {
  for (size_t c = 0; c < n; c += kBlock) {
    // A whole block is gathered with its count known when compiling, so
    // that the gather's loop unrolls.
    dst += n - c >= kBlock
               ? Kernels<isa>::Gather(bits[c / kBlock], kBlock, cells + c, dst)
               : Kernels<isa>::Gather(bits[c / kBlock], n - c, cells + c, dst);
  }
  return dst;
}

// Writes the bytes of text row `text` under the holes of the card row
// `bits`, `n` cells of each, a piece at a time.
template <Isa isa>
__attribute__((always_inline)) inline void WriteRow(const uint64_t* bits,
                                                    const char* text, size_t n,
                                                    Writer& out) {
  for (size_t start = 0; start < n; start += kPiece) {
    const size_t end = n - start > kPiece ? start + kPiece : n;
    char* const dst = out.Reserve(end - start + kSlack);
    const char* const kept =
        GatherCells<isa>(bits + start / kBlock, text + start, end - start, dst);
    out.Commit(static_cast<size_t>(kept - dst));
  }
}

// Where position p reads the card (as it lies, mirrored left to right,
// turned by a half turn, mirrored top to bottom): the bits over text row r
// are at row(r).
struct PositionRows {
  const uint64_t* first;
  ptrdiff_t step;
  const uint64_t* row(size_t r) const {
    return first + static_cast<ptrdiff_t>(r) * step;
  }
};

inline PositionRows RowsOf(const Card& card, size_t p) {
  const size_t last = card.side() - 1;
  const auto words = static_cast<ptrdiff_t>(card.words_per_row());
  switch (p) {
    case 0:
      return {card.holes(0), words};
    case 1:
      return {card.mirrored(0), words};
    case 2:
      return {card.mirrored(last), -words};
    default:
      return {card.holes(last), -words};
  }
}

template <Isa isa>
__attribute__((always_inline)) inline void DecodeWith(const Card& card,
                                                      const Grid& text,
                                                      Writer& out) {
  const size_t n = card.side();
  if (n <= kMostInOnePiece) {
    char* const dst = out.Reserve(4 * n * n + 1 + kSlack);
    char* end = GatherPositions<isa>(n, n, card.holes(0), card.mirrored(0),
                                     text.data(), n, dst);
    *end++ = '\n';
    out.Commit(static_cast<size_t>(end - dst));
    return;
  }
  // What every position shows, written in one reservation where the
  // writer's buffer holds it, as it does for a card of a few thousand holes.
  const size_t shown = 4 * card.hole_count() + 1;
  if (shown + kSlack <= Writer::kDefaultCapacity) {
    char* const dst = out.Reserve(shown + kSlack);
    char* end = dst;
    for (size_t p = 0; p < 4; ++p) {
      const PositionRows rows = RowsOf(card, p);
      for (size_t r = 0; r < n; ++r) {
        end = GatherCells<isa>(rows.row(r), text.row(r), n, end);
      }
    }
    *end++ = '\n';
    out.Commit(static_cast<size_t>(end - dst));
    return;
  }
  for (size_t p = 0; p < 4; ++p) {
    const PositionRows rows = RowsOf(card, p);
    for (size_t r = 0; r < n; ++r) {
      WriteRow<isa>(rows.row(r), text.row(r), n, out);
    }
  }
  out.Put('\n');
}

template <Isa isa>
__attribute__((always_inline)) inline void GatherRowWith(const Card& card,
                                                         size_t r,
                                                         const char* cells,
                                                         char* ends[4]) {
  const size_t n = card.side();
  for (size_t p = 0; p < 4; ++p) {
    ends[p] = GatherCells<isa>(RowsOf(card, p).row(r), cells, n, ends[p]);
  }
}

// The decoding and the gather for each level: one body each, with the
// kernels of the level.
struct DecodeAt {
  template <Isa isa>
  __attribute__((always_inline)) static void Run(const Card& card,
                                                 const Grid& text,
                                                 Writer& out) {
    DecodeWith<isa>(card, text, out);
  }
};

struct GatherRowAt {
  template <Isa isa>
  __attribute__((always_inline)) static void Run(const Card& card, size_t r,
                                                 const char* cells,
                                                 char* ends[4]) {
    GatherRowWith<isa>(card, r, cells, ends);
  }
};

constexpr auto kDecodeRows =
    MakeVersions<DecodeFn, DecodeAt, Isa::kAvx512, Isa::kSsse3, Isa::kNeon,
                 Isa::kScalar>();
constexpr auto kGatherRowRows =
    MakeVersions<GatherRowFn, GatherRowAt, Isa::kAvx512, Isa::kSsse3,
                 Isa::kNeon, Isa::kScalar>();

}  // namespace
}  // namespace decoder_internal

const VersionList<DecodeFn> kDecodeVersions =
    ListOf(decoder_internal::kDecodeRows);
const VersionList<GatherRowFn> kGatherRowVersions =
    ListOf(decoder_internal::kGatherRowRows);

void WriteDecoded(const Card& card, const Grid& text, Writer& out) {
  static const DecodeFn decode = Pick(kDecodeVersions);
  decode(card, text, out);
}

DecodeRows::DecodeRows(size_t from, GatherRowFn gather)
    : from_(from),
      gather_(gather != nullptr ? gather : Pick(kGatherRowVersions)) {}

bool DecodeRows::Takes(const Card& card) {
  const size_t n = card.side();
  if (n * n < from_) return false;
  const size_t holes = card.hole_count();
  using decoder_internal::kSlack;
  const size_t stretch = holes + kSlack;
  if (holes > n * n / 4 || !stretches_.Grow(4 * stretch, 4 * stretch)) {
    return false;
  }
  char* const base = static_cast<char*>(stretches_.data());
  for (size_t position = 0; position < 4; ++position) {
    ends_[position] = base + position * stretch;
  }
  card_ = &card;
  holes_ = holes;
  row_ = 0;
  return true;
}

void DecodeRows::Row(char* cells) { gather_(*card_, row_++, cells, ends_); }

void DecodeRows::Finish(Writer& out) {
  const char* const base = static_cast<const char*>(stretches_.data());
  // The stretches are large: they go out from where they lie, while the
  // next puzzle is read where the input allows (Writer::Defer).
  for (size_t position = 0; position < 4; ++position) {
    out.Defer(base + position * (holes_ + decoder_internal::kSlack), holes_);
  }
  out.Put('\n');
}
