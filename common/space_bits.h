// Whitespace among the bytes of a block, as bits: where every SIMD scan of
// the input starts. Bit i of a result is set when byte i of the block is one
// of the six whitespace bytes of common/whitespace.h. There is one version
// for each level the scans are written for; each gives exactly the bits
// IsSpace gives, and may be called only from code compiled for its level
// (common/simd.h).
#ifndef COMMON_SPACE_BITS_H_
#define COMMON_SPACE_BITS_H_

#include <cstddef>
#include <cstdint>

#include "common/simd.h"
#include "common/whitespace.h"

#if defined(TOKENSIFT_HAVE_X86_SIMD)
// 16 bytes with SSE2 alone: tab to carriage return are the bytes 9 to 13,
// less than 5 once 9 is taken away, as unsigned bytes.
inline unsigned SpaceBitsSse2(__m128i v) {
  __m128i low = _mm_sub_epi8(v, _mm_set1_epi8(9));
  __m128i space =
      _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(low, _mm_set1_epi8(4)), low),
                   _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
  return static_cast<unsigned>(_mm_movemask_epi8(space));
}

// The six whitespace bytes have six different low nibbles, so shuffling a
// table by the low nibble gives back each whitespace byte itself and, for
// any other byte, a byte that differs from it (one with its top bit set
// shuffles to 0). Where a shuffle is at hand that takes three steps.
TOKENSIFT_TARGET(kSsse3) inline unsigned SpaceBitsSsse3(__m128i v) {
  const __m128i by_nibble = _mm_setr_epi8(' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t',
                                          '\n', '\v', '\f', '\r', 0, 0);
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_shuffle_epi8(by_nibble, v), v)));
}

// The same for 32 bytes.
TOKENSIFT_TARGET(kAvx2) inline uint32_t SpaceBitsAvx2(__m256i v) {
  const __m256i by_nibble = _mm256_setr_epi8(
      ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0, ' ', 0,
      0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0);
  return static_cast<uint32_t>(_mm256_movemask_epi8(
      _mm256_cmpeq_epi8(_mm256_shuffle_epi8(by_nibble, v), v)));
}

// The same for 64 bytes; each lane of 16 holds the table as eight bytes
// from ' ' on and eight from 0 on ('\t' to '\r' are the bytes 9 to 13).
TOKENSIFT_TARGET(kAvx512) inline uint64_t SpaceBitsAvx512(__m512i v) {
  const long long low = ' ';
  const long long high = 0x00000d0c0b0a0900;
  const __m512i by_nibble = _mm512_set4_epi64(high, low, high, low);
  return _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(by_nibble, v), v);
}
#endif

#if defined(TOKENSIFT_HAVE_NEON)
// 16 bytes, as a mask of 0xff for whitespace and 0 for any other byte: the
// same look-up by the low nibble as SpaceBitsSsse3's, whose table gives back
// each whitespace byte itself and any other byte one that differs from it.
inline uint8x16_t SpaceMaskNeon(uint8x16_t v) {
  static constexpr uint8_t kByNibble[16] = {
      ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0};
  return vceqq_u8(vqtbl1q_u8(vld1q_u8(kByNibble), vandq_u8(v, vdupq_n_u8(15))),
                  v);
}

// Bit i of the result for byte i of a mask of 16 bytes, each 0xff or 0:
// each byte keeps its own bit of a byte, and three pairwise additions sum
// the eight bytes of each half into one.
inline unsigned MaskBitsNeon(uint8x16_t mask) {
  static constexpr uint8_t kBit[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                       1, 2, 4, 8, 16, 32, 64, 128};
  uint8x16_t bits = vandq_u8(mask, vld1q_u8(kBit));
  bits = vpaddq_u8(bits, bits);
  bits = vpaddq_u8(bits, bits);
  bits = vpaddq_u8(bits, bits);
  return vgetq_lane_u16(vreinterpretq_u16_u8(bits), 0);
}

// Bit i of the result for byte i of a window of 64 bytes, from the masks of
// its bytes loaded four apart (vld4q_u8): masks[k] holds bytes k, k + 4,
// k + 8, ... Each insertion keeps a mask's top bits and shifts the next in
// below them, so that each byte ends up holding the four masks of its
// place, and one narrowing shift packs two places into each byte, in
// order.
inline uint64_t MaskBitsNeon(uint8x16x4_t masks) {
  const uint8x16_t pairs_low = vsriq_n_u8(masks.val[1], masks.val[0], 1);
  const uint8x16_t pairs_high = vsriq_n_u8(masks.val[3], masks.val[2], 1);
  const uint8x16_t fours = vsriq_n_u8(pairs_high, pairs_low, 2);
  const uint8x16_t twice = vsriq_n_u8(fours, fours, 4);
  return vget_lane_u64(
      vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(twice), 4)), 0);
}
#endif

#if defined(TOKENSIFT_HAVE_NEON)
// Four bits for each byte of a mask of 16 bytes, each 0xff or 0: bits 4i to
// 4i + 3 of the result are all set for byte i of the mask, or all clear.
// One narrowing shift makes them, a few instructions fewer than the bit a
// byte of MaskBitsNeon, for a scan that only asks whether any byte is set or
// where the first one is (its count of trailing zeros over 4).
inline uint64_t MaskNibblesNeon(uint8x16_t mask) {
  return vget_lane_u64(
      vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(mask), 4)), 0);
}
#endif

// A byte at a time: the bits of the `count` <= 64 bytes at p.
inline uint64_t SpaceBitsScalar(const unsigned char* p, size_t count) {
  uint64_t bits = 0;
  for (size_t i = 0; i < count; ++i) bits |= uint64_t{IsSpace(p[i])} << i;
  return bits;
}

// The bits of the 16 bytes at p, by instruction set, for the scans that
// look at a block of 16 at a time; all 16 must be readable.
template <Isa isa>
unsigned SpaceBits16(const unsigned char* p);

template <>
inline unsigned SpaceBits16<Isa::kScalar>(const unsigned char* p) {
  return static_cast<unsigned>(SpaceBitsScalar(p, 16));
}

// The bits of the 64 bytes at p, by instruction set, for the scans that
// look at a window of 64 bytes at a time; all 64 must be readable.
template <Isa isa>
uint64_t SpaceBits64(const unsigned char* p);

template <>
inline uint64_t SpaceBits64<Isa::kScalar>(const unsigned char* p) {
  return SpaceBitsScalar(p, 64);
}

#if defined(TOKENSIFT_HAVE_X86_SIMD)
template <>
inline unsigned SpaceBits16<Isa::kSse2>(const unsigned char* p) {
  return SpaceBitsSse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

template <>
TOKENSIFT_TARGET(kSsse3)
inline unsigned SpaceBits16<Isa::kSsse3>(const unsigned char* p) {
  return SpaceBitsSsse3(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

template <>
inline uint64_t SpaceBits64<Isa::kSse2>(const unsigned char* p) {
  uint64_t bits = 0;
  for (size_t i = 0; i < 64; i += 16) {
    bits |= uint64_t{SpaceBitsSse2(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)))}
            << i;
  }
  return bits;
}

template <>
TOKENSIFT_TARGET(kAvx2)
inline uint64_t SpaceBits64<Isa::kAvx2>(const unsigned char* p) {
  const uint64_t low =
      SpaceBitsAvx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  const uint64_t high = SpaceBitsAvx2(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
  return low | high << 32;
}

template <>
TOKENSIFT_TARGET(kAvx512)
inline uint64_t SpaceBits64<Isa::kAvx512>(const unsigned char* p) {
  return SpaceBitsAvx512(_mm512_loadu_si512(p));
}
#endif

#if defined(TOKENSIFT_HAVE_NEON)
template <>
inline unsigned SpaceBits16<Isa::kNeon>(const unsigned char* p) {
  return MaskBitsNeon(SpaceMaskNeon(vld1q_u8(p)));
}

template <>
inline uint64_t SpaceBits64<Isa::kNeon>(const unsigned char* p) {
  uint8x16x4_t bytes = vld4q_u8(p);
  for (uint8x16_t& v : bytes.val) v = SpaceMaskNeon(v);
  return MaskBitsNeon(bytes);
}
#endif

#endif  // COMMON_SPACE_BITS_H_
