#include "grille/decoder.h"

#include <cstdint>
#include <cstring>

#include "common/simd.h"

namespace decoder_internal {
namespace {

static_assert(kPiece + kSlack <= Writer::kDefaultCapacity,
              "a piece of a row must fit the writer's buffer as it is");
// Loads of 16 and 8 bytes from a cell stay within the grid's padding.
static_assert(kGridPadding >= 16);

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

// From this side on, the map fits over the cells: checked up to one block
// further here, and each further block of a row adds one word, 8 bytes, to a
// row of the map.
constexpr size_t kMapOverCellsFrom = 16;

constexpr bool MapFitsOverCellsFrom(size_t first) {
  for (size_t n = first; n < first + kBlock; ++n) {
    if (!MapFitsOverCells(n)) return false;
  }
  return true;
}
static_assert(MapFitsOverCellsFrom(kMapOverCellsFrom) &&
              kBlock >= sizeof(uint64_t));

// The holes of a card of side n > kMaxSmallSide as bits: each row is
// ceil(n / 64) words, bit c % 64 of word c / 64 telling whether column c is a
// hole, followed by a zero word, so that any 64 bits of a row can be taken
// from two words.
class HoleMap {
 public:
  // Builds the map of `mask` in `words` with the kernels K, which may be the
  // mask's own cells once n >= kMapOverCellsFrom: each word then lands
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

template <Isa isa>
__attribute__((always_inline)) inline void DecodeWith(Grid& mask,
                                                      const Grid& text,
                                                      Writer& out) {
  const size_t n = text.side();
  if (n <= kMaxSmallSide) {
    ForSmallSide(
        n, [&](auto side) __attribute__((always_inline)) {
          constexpr size_t kSide = decltype(side)::value;
          DecodeSmall<kSide, kSide, isa>(mask.data(), text.data(), out);
        });
    return;
  }
  // The map goes over the mask's cells, which are not needed again, except
  // where it would not fit and a small array serves.
  constexpr size_t kMostBelow = kMapOverCellsFrom - 1;
  char small[kMostBelow * MapWordsPerRow(kMostBelow) * sizeof(uint64_t)];
  const HoleMap map(Kernels<isa>(), mask.data(), n,
                    n < kMapOverCellsFrom ? small : mask.mutable_data());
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

}  // namespace

void DecodeScalar(Grid& mask, const Grid& text, Writer& out) {
  DecodeWith<Isa::kScalar>(mask, text, out);
}

#if defined(TOKENSIFT_HAVE_X86_SIMD)
void DecodeSse2(Grid& mask, const Grid& text, Writer& out) {
  DecodeWith<Isa::kSse2>(mask, text, out);
}

__attribute__((target(TOKENSIFT_TARGET_SSSE3))) void DecodeSsse3(
    Grid& mask, const Grid& text, Writer& out) {
  DecodeWith<Isa::kSsse3>(mask, text, out);
}
#endif

}  // namespace decoder_internal

void WriteDecoded(Grid& mask, const Grid& text, Writer& out) {
  static const DecodeFn decode = Pick(kDecodeVersions);
  decode(mask, text, out);
}
