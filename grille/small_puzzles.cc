#include "grille/small_puzzles.h"

#include "common/whitespace.h"
#include "grille/grid.h"

namespace rows_internal {

size_t CheckRowsScalar(const unsigned char* s, size_t size, size_t side) {
  const size_t span = 2 * side * (side + 1);
  if (size < span + 16) return 0;
  for (const unsigned char* row = s; row < s + span; row += side + 1) {
    if (!IsSpace(row[0])) return 0;
    for (size_t c = 1; c <= side; ++c) {
      if (IsSpace(row[c])) return 0;
    }
  }
  return span;
}

#if defined(TOKENSIFT_HAVE_X86_SIMD)
__attribute__((target(TOKENSIFT_TARGET_SSSE3))) size_t CheckRowsSsse3(
    const unsigned char* s, size_t size, size_t side) {
  return ForSmallSide(
      side, [&](auto n) __attribute__((target(TOKENSIFT_TARGET_SSSE3))) {
        return CheckRowsSsse3For<decltype(n)::value>(s, size);
      });
}
#endif

}  // namespace rows_internal

size_t CheckRows(const unsigned char* s, size_t size, size_t side) {
  static const CheckRowsFn check = Pick(kCheckRowsVersions);
  return check(s, size, side);
}
