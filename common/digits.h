// ShortDigits: the value of a short run of decimal digits, eight bytes at a
// time instead of one.
//
// Most integers in the input are a few digits long, and reading them a byte
// at a time costs a branch per digit. ShortDigits takes the eight bytes at
// p, which must all be readable, finds where the digits stop, and converts
// up to seven of them with a few multiplications. It returns the number of
// digits, 0 to 8, and stores their value when that is 1 to 7; 8 means the
// run may go on, and the caller reads it another way. Byte order does not
// matter: the bytes are assembled first to last.
#ifndef COMMON_DIGITS_H_
#define COMMON_DIGITS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

// The value of the `count` digits, 1 to 8, that start the eight bytes of
// `bytes` as ShortDigits assembles them, less '0' each (as `x` below).
inline uint64_t DigitsValue(uint64_t x, size_t count) {
  // Shifting the digits to the top fills the low bytes with zeros, which
  // read as leading zeros of an eight-digit number; then neighbours
  // combine: digit pairs, pairs of pairs, and the halves.
  uint64_t v = x << (8 * (8 - count));
  v = (v * (1 + (uint64_t{10} << 8)) >> 8) & 0x00ff00ff00ff00ff;
  v = (v * (1 + (uint64_t{100} << 16)) >> 16) & 0x0000ffff0000ffff;
  return v * (1 + (uint64_t{10000} << 32)) >> 32;
}

// The eight bytes at p, first to last from the low byte up, less '0' each.
inline uint64_t LoadDigits(const char* p) {
  uint64_t bytes;
  std::memcpy(&bytes, p, sizeof bytes);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  bytes = __builtin_bswap64(bytes);
#endif
  return bytes ^ 0x3030303030303030;
}

inline size_t ShortDigits(const char* p, uint64_t* value) {
  // Each byte less '0' is a digit when it is below 10: adding 0x76 to its
  // low seven bits then sets its high bit exactly for 10 and more, without
  // a carry into the next byte, and a byte that had its high bit is no
  // digit either.
  const uint64_t x = LoadDigits(p);
  const uint64_t other = (((x & 0x7f7f7f7f7f7f7f7f) + 0x7676767676767676) | x) &
                         0x8080808080808080;
  if (other == 0) return 8;
  const size_t count = static_cast<size_t>(__builtin_ctzll(other)) / 8;
  if (count != 0) *value = DigitsValue(x, count);
  return count;
}

#endif  // COMMON_DIGITS_H_
