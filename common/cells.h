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
// versions are declared so that tests can check each against the others.
#ifndef COMMON_CELLS_H_
#define COMMON_CELLS_H_

#include <cstddef>

#include "common/simd.h"

size_t CopyCells(const unsigned char* s, size_t size, char* out, size_t wanted,
                 size_t room, size_t* used);

using CopyCellsFn = size_t (*)(const unsigned char* s, size_t size, char* out,
                               size_t wanted, size_t room, size_t* used);

namespace cells_internal {
size_t CopyCellsScalar(const unsigned char* s, size_t size, char* out,
                       size_t wanted, size_t room, size_t* used);
#if defined(TOKENSIFT_HAVE_X86_SIMD)
size_t CopyCellsSse2(const unsigned char* s, size_t size, char* out,
                     size_t wanted, size_t room, size_t* used);
size_t CopyCellsSsse3(const unsigned char* s, size_t size, char* out,
                      size_t wanted, size_t room, size_t* used);
size_t CopyCellsAvx512(const unsigned char* s, size_t size, char* out,
                       size_t wanted, size_t room, size_t* used);
#endif
}  // namespace cells_internal

inline constexpr Version<CopyCellsFn> kCopyCellsVersions[] = {
#if defined(TOKENSIFT_HAVE_X86_SIMD)
    {"avx512", Isa::kAvx512, cells_internal::CopyCellsAvx512},
    {"ssse3", Isa::kSsse3, cells_internal::CopyCellsSsse3},
    {"sse2", Isa::kSse2, cells_internal::CopyCellsSse2},
#endif
    {"scalar", Isa::kScalar, cells_internal::CopyCellsScalar},
};

#endif  // COMMON_CELLS_H_
