/*
 * Checks whether a buffer starts with 2 * side rows, each one whitespace byte and then side other
 * bytes, and returns their total length, or 0 if not. CheckRows takes the packed check where
 * CanPack() allows, else the portable one.
 */
#include "common/rows.h"

#include "common/whitespace.h"

namespace rows_internal {

size_t CheckRowsPortable(const unsigned char* s, size_t size, size_t side,
                         int64_t* lines) {
  // Side 3 gives 6 rows of 4 bytes, a span of 24, so size must be at least 40.
  const size_t span = 2 * side * (side + 1);
  if (size < span + 16) return 0;
  // Kept apart until every row has passed, so a rejected buffer leaves *lines unchanged.
  int64_t feeds = 0;
  for (const unsigned char* row = s; row < s + span; row += side + 1) {
    if (!IsSpace(row[0])) return 0;
    feeds += row[0] == '\n';
    for (size_t c = 1; c <= side; ++c) {
      if (IsSpace(row[c])) return 0;
    }
  }
  *lines += feeds;
  return span;
}

#if defined(TOKENSIFT_HAVE_X86_PACK)
__attribute__((target(TOKENSIFT_TARGET_PACK))) size_t CheckRowsPacked(
    const unsigned char* s, size_t size, size_t side, int64_t* lines) {
  switch (side) {
    case 1:
      return CheckRowsPackedFor<1>(s, size, lines);
    case 2:
      return CheckRowsPackedFor<2>(s, size, lines);
    case 3:
      return CheckRowsPackedFor<3>(s, size, lines);
    case 4:
      return CheckRowsPackedFor<4>(s, size, lines);
    case 5:
      return CheckRowsPackedFor<5>(s, size, lines);
    case 6:
      return CheckRowsPackedFor<6>(s, size, lines);
    case 7:
      return CheckRowsPackedFor<7>(s, size, lines);
    // Any side outside 1 to 7 is checked as 8.
    default:
      return CheckRowsPackedFor<8>(s, size, lines);
  }
}
#endif

}  // namespace rows_internal

size_t CheckRows(const unsigned char* s, size_t size, size_t side,
                 int64_t* lines) {
#if defined(TOKENSIFT_HAVE_X86_PACK)
  if (CanPack()) return rows_internal::CheckRowsPacked(s, size, side, lines);
#endif
  return rows_internal::CheckRowsPortable(s, size, side, lines);
}
