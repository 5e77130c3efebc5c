// Multiply: the full 128-bit product of two 64-bit integers, which the word
// hash folds and the hash table takes the high half of for a word's home
// (unique/repeat_index.cc).
//
// There are two versions, with the same result, for every pair of values:
// MultiplyInt128 needs the compiler's unsigned __int128, which makes the
// product one instruction on a 64-bit processor; MultiplyHalves needs only
// 64-bit integers, and builds the product from four products of 32-bit
// halves. Multiply is the first of them that the compiler has. Both are
// compiled wherever the compiler has them, so that the tests compare them
// on every build rather than only on the builds that use the second.
#ifndef UNIQUE_MULTIPLY_H_
#define UNIQUE_MULTIPLY_H_

#include <cstdint>

struct Product {
  uint64_t low;
  uint64_t high;
};

namespace multiply_internal {

inline Product MultiplyHalves(uint64_t a, uint64_t b) {
  const uint64_t a0 = a & 0xffffffff, a1 = a >> 32;
  const uint64_t b0 = b & 0xffffffff, b1 = b >> 32;
  // The cross products and the carry out of the low one, summed where the
  // sum cannot wrap: (2^32 - 1)^2 + 2 (2^32 - 1) = 2^64 - 1.
  const uint64_t middle = (a0 * b0 >> 32) + (a1 * b0 & 0xffffffff) + a0 * b1;
  return {a * b, a1 * b1 + (a1 * b0 >> 32) + (middle >> 32)};
}

#if defined(__SIZEOF_INT128__)
inline Product MultiplyInt128(uint64_t a, uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return {static_cast<uint64_t>(product), static_cast<uint64_t>(product >> 64)};
}
#endif

}  // namespace multiply_internal

inline Product Multiply(uint64_t a, uint64_t b) {
#if defined(__SIZEOF_INT128__)
  return multiply_internal::MultiplyInt128(a, b);
#else
  return multiply_internal::MultiplyHalves(a, b);
#endif
}

#endif  // UNIQUE_MULTIPLY_H_
