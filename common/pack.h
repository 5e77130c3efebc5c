// Left-packing of bytes: the step shared by the Reader (which packs the
// non-whitespace bytes of its input) and the grille decoder (which packs the
// text bytes under the card's holes).
//
// Each Pack function stores the bytes of a block whose bit is set in `keep`
// at dst, in order, and returns how many. It always stores a whole block, so
// `dst` needs room for one; the bytes after the count are garbage that the
// caller overwrites or leaves uncommitted.
//   Pack8     8 bytes read from memory, the low 8 bits of `keep`
//   Pack16    16 bytes in a register, the low 16 bits of `keep`
//
// They shuffle bytes by a table: on x86-64 with SSSE3, which plain x86-64
// does not promise, so that they are compiled for TOKENSIFT_TARGET(kSsse3)
// and may be called only from code of that level or above (common/simd.h);
// on aarch64 with the table look-up of Advanced SIMD (Pack8Neon,
// Pack16Neon).
#ifndef COMMON_PACK_H_
#define COMMON_PACK_H_

#include <cstddef>
#include <cstdint>

#include "common/simd.h"

namespace pack_internal {

// For each byte of 8 keep bits: the positions of its set bits, in order, as
// the bytes of a shuffle, and how many there are.
struct PackTable {
  uint64_t shuffle[256] = {};
  uint8_t count[256] = {};
  constexpr PackTable() {
    for (unsigned keep = 0; keep < 256; ++keep) {
      unsigned n = 0;
      for (unsigned bit = 0; bit < 8; ++bit) {
        if (keep & (1u << bit)) shuffle[keep] |= uint64_t{bit} << (8 * n++);
      }
      count[keep] = static_cast<uint8_t>(n);
    }
  }
};

inline constexpr PackTable kPackTable;

}  // namespace pack_internal

// The number of set bits among the low 16 bits of `bits`, without relying on
// a population-count instruction.
inline unsigned CountBits16(unsigned bits) {
  return pack_internal::kPackTable.count[bits & 0xff] +
         pack_internal::kPackTable.count[(bits >> 8) & 0xff];
}

#if defined(TOKENSIFT_HAVE_X86_SIMD)
TOKENSIFT_TARGET(kSsse3)
inline size_t Pack8(const char* src, unsigned keep, char* dst) {
  using pack_internal::kPackTable;
  keep &= 0xff;
  __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src));
  __m128i shuffle = _mm_loadl_epi64(
      reinterpret_cast<const __m128i*>(&kPackTable.shuffle[keep]));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst),
                   _mm_shuffle_epi8(v, shuffle));
  return kPackTable.count[keep];
}

TOKENSIFT_TARGET(kSsse3)
inline size_t Pack16(__m128i v, unsigned keep, char* dst) {
  using pack_internal::kPackTable;
  unsigned low = keep & 0xff;
  unsigned high = (keep >> 8) & 0xff;
  // Each half packs within itself; the high half's positions are offset by 8
  // to pick from the high 8 bytes, and it is stored right after the low
  // half's kept bytes.
  __m128i shuffle = _mm_set_epi64x(
      static_cast<long long>(kPackTable.shuffle[high] + 0x0808080808080808),
      static_cast<long long>(kPackTable.shuffle[low]));
  __m128i packed = _mm_shuffle_epi8(v, shuffle);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), packed);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + kPackTable.count[low]),
                   _mm_unpackhi_epi64(packed, packed));
  return kPackTable.count[low] + kPackTable.count[high];
}
#endif

#if defined(TOKENSIFT_HAVE_NEON)
inline size_t Pack8Neon(const char* src, unsigned keep, char* dst) {
  using pack_internal::kPackTable;
  keep &= 0xff;
  const uint8x8_t v = vld1_u8(reinterpret_cast<const uint8_t*>(src));
  const uint8x8_t shuffle = vcreate_u8(kPackTable.shuffle[keep]);
  vst1_u8(reinterpret_cast<uint8_t*>(dst), vtbl1_u8(v, shuffle));
  return kPackTable.count[keep];
}

inline size_t Pack16Neon(uint8x16_t v, unsigned keep, char* dst) {
  using pack_internal::kPackTable;
  const unsigned low = keep & 0xff;
  const unsigned high = (keep >> 8) & 0xff;
  // As in Pack16: each half packs within itself, the high half picking from
  // the high 8 bytes, and is stored right after the low half's kept bytes.
  const uint8x16_t shuffle =
      vcombine_u8(vcreate_u8(kPackTable.shuffle[low]),
                  vcreate_u8(kPackTable.shuffle[high] + 0x0808080808080808));
  const uint8x16_t packed = vqtbl1q_u8(v, shuffle);
  uint8_t* const to = reinterpret_cast<uint8_t*>(dst);
  vst1_u8(to, vget_low_u8(packed));
  vst1_u8(to + kPackTable.count[low], vget_high_u8(packed));
  return kPackTable.count[low] + kPackTable.count[high];
}
#endif

#if defined(TOKENSIFT_HAVE_NEON)
// With Advanced SIMD: PackedNeon gives the bytes of `v` whose bit is set
// among the low 8 bits of `keep` first, in order, and garbage after them.
inline uint8x8_t PackedNeon(uint8x8_t v, uint64_t keep) {
  using pack_internal::kPackTable;
  return vtbl1_u8(v, vcreate_u8(kPackTable.shuffle[keep & 0xff]));
}

// PackBlocksNeon packs up to 64 bytes by as many keep bits: the bytes at src
// whose bit is set in `keep`, which has none at or past `count` <= 64, are
// stored at dst, in order, and their number returned. The bytes are taken a
// block of 8 at a time, loading up to 7 bytes past src + count, and each
// block stores 8 bytes, so that up to 8 bytes past the count returned may be
// stored. Where each block's bytes go is counted for all blocks at once: the
// population count of each byte of `keep`, summed into a running sum a
// byte each by one multiplication.
inline size_t PackBlocksNeon(const char* src, uint64_t keep, size_t count,
                             char* dst) {
  const uint64_t counts =
      vget_lane_u64(vreinterpret_u64_u8(vcnt_u8(vcreate_u8(keep))), 0);
  const uint64_t ends = counts * 0x0101010101010101;
  const uint64_t starts = ends << 8;
  const auto* const from = reinterpret_cast<const uint8_t*>(src);
  auto* const to = reinterpret_cast<uint8_t*>(dst);
  for (size_t j = 0; j < count; j += 8) {
    vst1_u8(to + ((starts >> j) & 0xff),
            PackedNeon(vld1_u8(from + j), keep >> j));
  }
  return static_cast<size_t>(ends >> 56);
}
#endif

#endif  // COMMON_PACK_H_
