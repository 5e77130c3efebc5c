// CopyCells: the copying of non-whitespace bytes behind Reader::NextBytes.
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
// defined only where common/pack.h defines TOKENSIFT_HAVE_X86_PACK, and may run
// only when CanPack() holds.
#ifndef COMMON_CELLS_H_
#define COMMON_CELLS_H_

#include <cstddef>
#include <cstdint>

size_t CopyCells(const unsigned char* s, size_t size, char* out, size_t wanted,
                 size_t room, size_t* used, int64_t* lines);

namespace cells_internal {
size_t CopyCellsPortable(const unsigned char* s, size_t size, char* out,
                         size_t wanted, size_t room, size_t* used,
                         int64_t* lines);
size_t CopyCellsPacked(const unsigned char* s, size_t size, char* out,
                       size_t wanted, size_t room, size_t* used,
                       int64_t* lines);
}  // namespace cells_internal

#endif  // COMMON_CELLS_H_
