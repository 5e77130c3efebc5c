// CopyCells: the copying of non-whitespace bytes behind Reader::NextBytes.
//
// CopyCells copies the non-whitespace bytes of s[0, size) to `out` until
// `wanted` of them are copied or the bytes run out, stores the number of
// bytes consumed in `*used`, and returns the number copied. No byte after the
// last wanted cell is consumed. `out` has room for `room` >= `wanted` bytes,
// and bytes after those copied may be overwritten up to `room`, which lets
// the copy finish with whole blocks.
//
// It runs the fastest version this processor has (common/simd.h); the
// versions are listed so that tests can check each against the others.
#ifndef COMMON_CELLS_H_
#define COMMON_CELLS_H_

#include <cstddef>

#include "common/simd.h"

size_t CopyCells(const unsigned char* s, size_t size, char* out, size_t wanted,
                 size_t room, size_t* used);

using CopyCellsFn = size_t (*)(const unsigned char* s, size_t size, char* out,
                               size_t wanted, size_t room, size_t* used);

// The versions of CopyCells, fastest first (common/simd.h).
extern const VersionList<CopyCellsFn> kCopyCellsVersions;

#endif  // COMMON_CELLS_H_
