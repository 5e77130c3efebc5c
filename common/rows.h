// CopyRows: the copying of a small puzzle's grids in the layout they mostly
// have, behind readSmallPuzzle.
//
// CopyRows takes two grids of side n, 1 to 8, one after the other (a
// puzzle's mask and text), from s when s begins with them laid out as small
// grids mostly are, right after the token before them: 2n rows, each one
// whitespace byte (a line feed or a blank) and then n non-whitespace bytes.
// It then copies the first grid's n * n cells to `first` and the second's to
// `second`, adds the line feeds among those bytes to `*lines`, and returns
// the number of bytes they take, 2n(n + 1), which end with the last cell.
// Otherwise, or when s[0, size) holds fewer than 16 bytes after them (it
// loads whole blocks), it returns 0 and leaves `*lines` alone. `first` and
// `second` each need room for n * n + 16 bytes, and it stores nothing but
// zeros past their cells, so that padding cleared beforehand stays clear,
// whether it takes the rows or not. CopyRowsPacked, like
// CopyCellsPacked, exists only with FILTERS_HAVE_X86_PACK and runs only
// when CanPack() holds.
#ifndef COMMON_ROWS_H_
#define COMMON_ROWS_H_

#include <cstddef>
#include <cstdint>

size_t CopyRows(const unsigned char* s, size_t size, size_t side, char* first,
                char* second, int64_t* lines);

// The versions CopyRows picks from, declared so that tests can check each.
namespace rows_internal {
size_t CopyRowsPortable(const unsigned char* s, size_t size, size_t side,
                        char* first, char* second, int64_t* lines);
size_t CopyRowsPacked(const unsigned char* s, size_t size, size_t side,
                      char* first, char* second, int64_t* lines);
}  // namespace rows_internal

#endif  // COMMON_ROWS_H_
