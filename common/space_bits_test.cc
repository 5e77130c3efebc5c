#include "common/space_bits.h"

#include <gtest/gtest.h>

#include "common/whitespace.h"

namespace {

#if defined(TOKENSIFT_HAVE_X86_SIMD)
TOKENSIFT_TARGET(kSsse3) unsigned Ssse3Bits(const unsigned char* block) {
  return SpaceBitsSsse3(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(block)));
}

TOKENSIFT_TARGET(kSsse3) unsigned Ssse3Bits16(const unsigned char* block) {
  return SpaceBits16<Isa::kSsse3>(block);
}

TOKENSIFT_TARGET(kAvx2) uint32_t Avx2Bits(const unsigned char* block) {
  return SpaceBitsAvx2(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block)));
}

TOKENSIFT_TARGET(kAvx512) uint64_t Avx512Bits(const unsigned char* block) {
  return SpaceBitsAvx512(_mm512_loadu_si512(block));
}

TOKENSIFT_TARGET(kAvx2) uint64_t Avx2Bits64(const unsigned char* block) {
  return SpaceBits64<Isa::kAvx2>(block);
}

TOKENSIFT_TARGET(kAvx512) uint64_t Avx512Bits64(const unsigned char* block) {
  return SpaceBits64<Isa::kAvx512>(block);
}

// Each classifier, and each version of the blocks of 16 and 64 built on
// them, says of every one of the 256 bytes, in every lane, what IsSpace
// says.
TEST(SpaceBits, EveryClassifierAgreesWithIsSpaceOnEveryByte) {
  for (unsigned lane = 0; lane < 64; ++lane) {
    for (unsigned byte = 0; byte < 256; ++byte) {
      SCOPED_TRACE("byte " + std::to_string(byte) + " in lane " +
                   std::to_string(lane));
      // The other lanes hold the bytes next to it, so that a classifier
      // that mixes up lanes is caught too.
      alignas(64) unsigned char block[64];
      uint64_t expected = 0;
      for (unsigned i = 0; i < 64; ++i) {
        block[i] = static_cast<unsigned char>(i == lane ? byte : byte + i + 1);
        expected |= uint64_t{IsSpace(block[i])} << i;
      }
      EXPECT_EQ(SpaceBits64<Isa::kScalar>(block), expected);
      EXPECT_EQ(SpaceBits64<Isa::kSse2>(block), expected);
      if (lane < 16) {
        EXPECT_EQ(SpaceBits16<Isa::kScalar>(block), expected & 0xffff);
        EXPECT_EQ(SpaceBits16<Isa::kSse2>(block), expected & 0xffff);
        EXPECT_EQ(SpaceBitsSse2(
                      _mm_load_si128(reinterpret_cast<const __m128i*>(block))),
                  expected & 0xffff);
        if (CpuHasSsse3()) {
          EXPECT_EQ(Ssse3Bits(block), expected & 0xffff);
          EXPECT_EQ(Ssse3Bits16(block), expected & 0xffff);
        }
      }
      if (lane < 32 && CpuHasAvx2()) {
        EXPECT_EQ(Avx2Bits(block), expected & 0xffffffff);
      }
      if (CpuHasAvx2()) {
        EXPECT_EQ(Avx2Bits64(block), expected);
      }
      if (CpuHasAvx512()) {
        EXPECT_EQ(Avx512Bits(block), expected);
        EXPECT_EQ(Avx512Bits64(block), expected);
      }
    }
  }
}
#endif

}  // namespace
