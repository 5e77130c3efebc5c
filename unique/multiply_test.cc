#include "unique/multiply.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using multiply_internal::MultiplyHalves;

// Products worked out by hand, which every build checks against the version
// it uses and against the one that needs no 128-bit integers.
TEST(Multiply, GivesKnownProducts) {
  constexpr uint64_t kOnes = ~uint64_t{0};
  struct Case {
    uint64_t a, b;
    Product product;
  };
  const Case cases[] = {
      {0, 0, {0, 0}},
      {0, kOnes, {0, 0}},
      {1, kOnes, {kOnes, 0}},
      {kOnes, kOnes, {1, kOnes - 1}},
      {uint64_t{1} << 63, 2, {0, 1}},
      {uint64_t{1} << 63, uint64_t{1} << 63, {0, uint64_t{1} << 62}},
      {uint64_t{1} << 32, uint64_t{1} << 32, {0, 1}},
      {0xffffffff, 0xffffffff, {0xfffffffe00000001, 0}},
      {0x100000001, 0xffffffff, {0xffffffffffffffff, 0}},
      {0x123456789abcdef0,
       0x0fedcba987654321,
       {0x2236d88fe5618cf0, 0x0121fa00ad77d742}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.a << " * " << c.b);
    for (const Product& got : {Multiply(c.a, c.b), MultiplyHalves(c.a, c.b)}) {
      EXPECT_EQ(got.high, c.product.high);
      EXPECT_EQ(got.low, c.product.low);
    }
  }
}

#if defined(__SIZEOF_INT128__)
// The two versions agree on every pair of edge values (0, 1, all ones,
// either half all ones, each single bit, its complement, and each run of
// low ones), where the carries between the halves are largest, and on
// random values.
TEST(Multiply, TheTwoVersionsAgree) {
  std::vector<uint64_t> values = {
      0, 1, ~uint64_t{0}, 0xffffffff, 0xffffffff00000000, 0x00000000ffffffff};
  for (int bit = 0; bit < 64; ++bit) {
    values.push_back(uint64_t{1} << bit);
    values.push_back(~(uint64_t{1} << bit));
    values.push_back((uint64_t{1} << bit) - 1);
  }
  std::mt19937_64 random(11);
  for (int i = 0; i < 200; ++i) values.push_back(random());
  for (uint64_t a : values) {
    for (uint64_t b : values) {
      const Product want = multiply_internal::MultiplyInt128(a, b);
      const Product got = MultiplyHalves(a, b);
      ASSERT_EQ(got.high, want.high) << std::hex << a << " * " << b;
      ASSERT_EQ(got.low, want.low) << std::hex << a << " * " << b;
    }
  }
}
#endif

}  // namespace
