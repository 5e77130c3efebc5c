// CopyCells and CopyRows: the copying of non-whitespace bytes that fills
// grids, one for any layout, one for the layout small grids mostly have.
//
// CopyCells copies the non-whitespace bytes of s[0, size) to `out` until
// `wanted` of them are copied or the bytes run out, stores the number of
// bytes consumed in `*used`, adds the line feeds among those to `*lines`, and
// returns the number copied. No byte after the last wanted cell is consumed.
// `out` has room for `room` >= `wanted` bytes, and bytes after those copied
// may be overwritten up to `room`, which lets the copy finish with whole
// blocks.
//
// It runs the fastest version this processor has. The versions are declared
// below so that tests can check each against the others; CopyCellsPacked is
// defined only where common/pack.h defines FILTERS_HAVE_X86_PACK, and may run
// only when CanPack() holds.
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
// `second` each need room for n * n + 16 bytes. CopyRowsPacked, like
// CopyCellsPacked, exists only with FILTERS_HAVE_X86_PACK and runs only
// when CanPack() holds.
#ifndef COMMON_CELLS_H_
#define COMMON_CELLS_H_

#include <cstddef>
#include <cstdint>

size_t CopyCells(const unsigned char* s, size_t size, char* out, size_t wanted,
                 size_t room, size_t* used, int64_t* lines);

size_t CopyRows(const unsigned char* s, size_t size, size_t side, char* first,
                char* second, int64_t* lines);

namespace cells_internal {
size_t CopyCellsPortable(const unsigned char* s, size_t size, char* out,
                         size_t wanted, size_t room, size_t* used,
                         int64_t* lines);
size_t CopyCellsPacked(const unsigned char* s, size_t size, char* out,
                       size_t wanted, size_t room, size_t* used,
                       int64_t* lines);
size_t CopyRowsPortable(const unsigned char* s, size_t size, size_t side,
                        char* first, char* second, int64_t* lines);
size_t CopyRowsPacked(const unsigned char* s, size_t size, size_t side,
                      char* first, char* second, int64_t* lines);
}  // namespace cells_internal

#endif  // COMMON_CELLS_H_
