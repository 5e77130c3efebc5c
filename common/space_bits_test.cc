#include "common/space_bits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/test_support.h"

namespace {

// The bits of a block of 16 and of 64 bytes, in each level that has them,
// through entries compiled for that level, as the fast paths call them.
using BitsFn = uint64_t (*)(const unsigned char* block);

struct Bits16At {
  template <Isa isa>
  __attribute__((always_inline)) static uint64_t Run(const unsigned char* p) {
    return SpaceBits16<isa>(p);
  }
};

struct Bits64At {
  template <Isa isa>
  __attribute__((always_inline)) static uint64_t Run(const unsigned char* p) {
    return SpaceBits64<isa>(p);
  }
};

constexpr auto kBits16 = MakeVersions<BitsFn, Bits16At, Isa::kSsse3, Isa::kSse2,
                                      Isa::kNeon, Isa::kScalar>();
constexpr auto kBits64 =
    MakeVersions<BitsFn, Bits64At, Isa::kAvx512, Isa::kAvx2, Isa::kSse2,
                 Isa::kNeon, Isa::kScalar>();

// Every classifier of every level says of every one of the 256 bytes, in
// every lane, what a plain reading of the six whitespace bytes says.
TEST(SpaceBits, EveryLevelAgreesWithThePlainReadingOnEveryByte) {
  for (unsigned lane = 0; lane < 64; ++lane) {
    for (unsigned byte = 0; byte < 256; ++byte) {
      // The other lanes hold the bytes next to it, so that a classifier
      // that mixes up lanes is caught too.
      alignas(64) unsigned char block[64];
      uint64_t expected = 0;
      for (unsigned i = 0; i < 64; ++i) {
        block[i] = static_cast<unsigned char>(i == lane ? byte : byte + i + 1);
        expected |= uint64_t{IsWhitespaceByte(block[i])} << i;
      }
      for (const auto& [name, isa, bits] : Runnable(ListOf(kBits64))) {
        EXPECT_EQ(bits(block), expected)
            << name << ": byte " << byte << " in lane " << lane;
      }
      if (lane >= 16) continue;
      for (const auto& [name, isa, bits] : Runnable(ListOf(kBits16))) {
        EXPECT_EQ(bits(block), expected & 0xffff)
            << name << ": byte " << byte << " in lane " << lane;
      }
#if defined(TOKENSIFT_HAVE_NEON)
      // Four bits a byte, from the same masks.
      uint64_t nibbles = 0;
      for (unsigned i = 0; i < 16; ++i) {
        nibbles |= uint64_t{IsWhitespaceByte(block[i]) ? 15u : 0u} << (4 * i);
      }
      EXPECT_EQ(MaskNibblesNeon(SpaceMaskNeon(vld1q_u8(block))), nibbles)
          << "byte " << byte << " in lane " << lane;
#endif
    }
  }
}

}  // namespace
