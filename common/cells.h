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
// CopyRows takes `rows` rows of `width` cells from s when s begins with them
// laid out as a small grid is mostly written right after the token before
// it: each row one whitespace byte (a line feed or a blank), then `width`
// non-whitespace bytes. `width` is 1 to 8 and `rows` 1 to 16, which covers
// two grids of 8 rows, one after the other. It then copies the cells to
// `out` row by row, adds the line feeds among those bytes to `*lines`, and
// returns the number of bytes they take, which end with the last cell.
// Otherwise, or when s[0, size) holds fewer than 16 bytes after them (it
// loads whole blocks), it returns 0 and leaves `*lines` alone. `out` needs
// room for rows * width + 16 bytes. CopyRowsPacked, like CopyCellsPacked,
// exists only with FILTERS_HAVE_X86_PACK and runs only when CanPack() holds.
#ifndef COMMON_CELLS_H_
#define COMMON_CELLS_H_

#include <cstddef>
#include <cstdint>

size_t CopyCells(const unsigned char* s, size_t size, char* out, size_t wanted,
                 size_t room, size_t* used, int64_t* lines);

size_t CopyRows(const unsigned char* s, size_t size, size_t rows, size_t width,
                char* out, int64_t* lines);

namespace cells_internal {
size_t CopyCellsPortable(const unsigned char* s, size_t size, char* out,
                         size_t wanted, size_t room, size_t* used,
                         int64_t* lines);
size_t CopyCellsPacked(const unsigned char* s, size_t size, char* out,
                       size_t wanted, size_t room, size_t* used,
                       int64_t* lines);
size_t CopyRowsPortable(const unsigned char* s, size_t size, size_t rows,
                        size_t width, char* out, int64_t* lines);
size_t CopyRowsPacked(const unsigned char* s, size_t size, size_t rows,
                      size_t width, char* out, int64_t* lines);
}  // namespace cells_internal

#endif  // COMMON_CELLS_H_
