// Whitespace among the bytes of a block, as bits: where every SIMD scan of
// the input starts. Bit i of a result is set when byte i of the block is one
// of the six whitespace bytes of common/whitespace.h. There is one version
// for each instruction set the scans are written for; each gives exactly the
// bits IsSpace gives, and may be called only from code compiled for its set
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

#endif  // COMMON_SPACE_BITS_H_
