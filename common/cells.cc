#include "common/cells.h"

#include <cstdint>

#include "common/pack.h"
#include "common/space_bits.h"
#include "common/whitespace.h"

namespace {

// Every byte is stored and the cursor advances only past non-whitespace,
// which keeps the loop free of branches; a chunk never holds more bytes than
// cells are still wanted, so no byte after the last cell is consumed.
inline size_t CopyBytes(const unsigned char* s, size_t size, char* out,
                        size_t wanted, size_t* used) {
  size_t k = 0;
  size_t i = 0;
  while (k < wanted && i < size) {
    size_t end = size - i < wanted - k ? size : i + (wanted - k);
    for (; i < end; ++i) {
      unsigned char b = s[i];
      out[k] = static_cast<char>(b);
      k += !IsSpace(b);
    }
  }
  *used = i;
  return k;
}

// The position of the n-th set bit (from 1) among the low 16 bits of `bits`,
// which has at least n set. A build without vectors copies no blocks, and
// leaves it unused.
[[maybe_unused]] inline unsigned NthBit16(unsigned bits, size_t n) {
  struct Table {
    uint8_t at[256][8] = {};
    constexpr Table() {
      for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned found = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
          if (byte & (1u << bit)) at[byte][found++] = static_cast<uint8_t>(bit);
        }
      }
    }
  };
  static constexpr Table kTable;
  unsigned low = bits & 0xff;
  unsigned in_low = CountBits16(low);
  return n <= in_low ? kTable.at[low][n - 1]
                     : 8 + kTable.at[(bits >> 8) & 0xff][n - 1 - in_low];
}

// Blocks of 16 bytes in a vector register, by level: Load and Store move
// one, Spaces gives its whitespace bits (common/space_bits.h) and Pack
// stores the bytes whose bit is set in `keep` at dst, in order, and returns
// how many, storing a whole block.
template <Isa isa>
struct Blocks16;

#if defined(TOKENSIFT_HAVE_X86_SIMD)
template <>
struct Blocks16<Isa::kSse2> {
  using Vector = __m128i;
  static Vector Load(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static void Store(char* p, Vector v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  }
  static unsigned Spaces(Vector v) { return SpaceBitsSse2(v); }
  // Packing without a shuffle, for processors with SSE2 alone.
  static size_t Pack(Vector v, unsigned keep, char* dst) {
    alignas(16) char bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), v);
    size_t k = 0;
    for (int j = 0; j < 16; ++j) {
      dst[k] = bytes[j];
      k += (keep >> j) & 1;
    }
    return k;
  }
};

template <>
struct Blocks16<Isa::kSsse3> : Blocks16<Isa::kSse2> {
  TOKENSIFT_TARGET(kSsse3) static unsigned Spaces(Vector v) {
    return SpaceBitsSsse3(v);
  }
  TOKENSIFT_TARGET(kSsse3)
  static size_t Pack(Vector v, unsigned keep, char* dst) {
    return Pack16(v, keep, dst);
  }
};
#endif

#if defined(TOKENSIFT_HAVE_NEON)
template <>
struct Blocks16<Isa::kNeon> {
  using Vector = uint8x16_t;
  static Vector Load(const unsigned char* p) { return vld1q_u8(p); }
  static void Store(char* p, Vector v) {
    vst1q_u8(reinterpret_cast<uint8_t*>(p), v);
  }
  static unsigned Spaces(Vector v) { return MaskBitsNeon(SpaceMaskNeon(v)); }
  static size_t Pack(Vector v, unsigned keep, char* dst) {
    return Pack16Neon(v, keep, dst);
  }
};
#endif

// Blocks of 16 bytes: a block without whitespace, as most of a large grid
// is, is copied whole, and any other is packed. While 16 or more cells are
// wanted a block cannot yield too many; after that a block is packed only up
// to the last wanted cell, where `out` has room for a whole block. The rest
// goes through CopyBytes.
template <Isa isa>
__attribute__((always_inline)) inline size_t CopyBlocks(const unsigned char* s,
                                                        size_t size, char* out,
                                                        size_t wanted,
                                                        size_t room,
                                                        size_t* used) {
  using B = Blocks16<isa>;
  // Two pointers for the loop's state, which leaves the registers room to
  // keep every one of its values out of memory.
  const unsigned char* from = s;
  char* to = out;
  const unsigned char* const from_end = s + size;
  char* const to_end = out + wanted;
  while (to_end - to >= 16 && from_end - from >= 16) {
    const typename B::Vector v = B::Load(from);
    const unsigned spaces = B::Spaces(v);
    if (spaces == 0) {
      B::Store(to, v);
      to += 16;
    } else {
      to += B::Pack(v, ~spaces & 0xffff, to);
    }
    from += 16;
  }
  size_t k = static_cast<size_t>(to - out);
  size_t i = static_cast<size_t>(from - s);
  while (k < wanted && size - i >= 16 && room - k >= 16) {
    const typename B::Vector v = B::Load(s + i);
    unsigned keep = ~B::Spaces(v) & 0xffff;
    size_t need = wanted - k;
    unsigned taken = 0xffff;
    if (CountBits16(keep) >= need) taken = (2u << NthBit16(keep, need)) - 1;
    k += B::Pack(v, keep & taken, out + k);
    i += CountBits16(taken);
  }
  size_t rest = 0;
  k += CopyBytes(s + i, size - i, out + k, wanted - k, &rest);
  *used = i + rest;
  return k;
}

// The copy for each level: blocks of 16 bytes, but for Scalar, a byte at a
// time, and Avx512, below.
struct CopyCellsAt {
  template <Isa isa>
  __attribute__((always_inline)) static size_t Run(const unsigned char* s,
                                                   size_t size, char* out,
                                                   size_t wanted, size_t room,
                                                   size_t* used) {
    return CopyBlocks<isa>(s, size, out, wanted, room, used);
  }
};

template <>
inline size_t CopyCellsAt::Run<Isa::kScalar>(const unsigned char* s,
                                             size_t size, char* out,
                                             size_t wanted, size_t /*room*/,
                                             size_t* used) {
  return CopyBytes(s, size, out, wanted, used);
}

#if defined(TOKENSIFT_HAVE_X86_SIMD)
// Blocks of 64 bytes, each packed by one compress. While 64 or more cells
// are wanted a block cannot yield too many, and its store of 64 bytes stays
// within `room`; the last cells are packed up to the last wanted one, with
// loads and stores masked to the bytes that are there and wanted, so that
// the end of the input and of `out` need no byte-at-a-time tail.
template <>
TOKENSIFT_TARGET(kAvx512)
inline size_t CopyCellsAt::Run<Isa::kAvx512>(const unsigned char* s,
                                             size_t size, char* out,
                                             size_t wanted, size_t /*room*/,
                                             size_t* used) {
  size_t k = 0;
  size_t i = 0;
  for (; wanted - k >= 64 && size - i >= 64; i += 64) {
    const __m512i v = _mm512_loadu_si512(s + i);
    const uint64_t keep = ~SpaceBitsAvx512(v);
    _mm512_storeu_si512(out + k, _mm512_maskz_compress_epi8(keep, v));
    k += static_cast<size_t>(_mm_popcnt_u64(keep));
  }
  while (k < wanted && i < size) {
    const size_t left = size - i;
    const uint64_t there =
        left >= 64 ? ~uint64_t{0} : (uint64_t{1} << left) - 1;
    const __m512i v = _mm512_maskz_loadu_epi8(there, s + i);
    const uint64_t keep = ~SpaceBitsAvx512(v) & there;
    const size_t need = wanted - k;
    uint64_t taken = there;
    if (static_cast<size_t>(_mm_popcnt_u64(keep)) >= need) {
      // Up to and with the need-th cell, the last one wanted.
      const uint64_t last = _pdep_u64(uint64_t{1} << (need - 1), keep);
      taken = last | (last - 1);
    }
    const uint64_t kept = keep & taken;
    const size_t count = static_cast<size_t>(_mm_popcnt_u64(kept));
    _mm512_mask_storeu_epi8(
        out + k, count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1,
        _mm512_maskz_compress_epi8(kept, v));
    k += count;
    i += static_cast<size_t>(_mm_popcnt_u64(taken));
  }
  *used = i;
  return k;
}
#endif

constexpr auto kCopyCellsRows =
    MakeVersions<CopyCellsFn, CopyCellsAt, Isa::kAvx512, Isa::kSsse3,
                 Isa::kSse2, Isa::kNeon, Isa::kScalar>();

}  // namespace

const VersionList<CopyCellsFn> kCopyCellsVersions = ListOf(kCopyCellsRows);

size_t CopyCells(const unsigned char* s, size_t size, char* out, size_t wanted,
                 size_t room, size_t* used) {
  static const CopyCellsFn copy = Pick(kCopyCellsVersions);
  return copy(s, size, out, wanted, room, used);
}
