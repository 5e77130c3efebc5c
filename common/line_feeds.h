// CountLineFeeds: the number of line feeds among bytes, which is all a line
// number is. The Reader runs it once over each block it lets go, and over
// part of a block when a message asks for a line.
//
// It runs the fastest version this processor has (common/simd.h); the
// versions are declared so that tests can check each against the others.
#ifndef COMMON_LINE_FEEDS_H_
#define COMMON_LINE_FEEDS_H_

#include <cstddef>
#include <cstdint>

#include "common/simd.h"

// The line feeds in [begin, end); both null for no bytes.
int64_t CountLineFeeds(const char* begin, const char* end);

using CountLineFeedsFn = int64_t (*)(const char* begin, const char* end);

namespace line_feeds_internal {
int64_t CountLineFeedsScalar(const char* begin, const char* end);
#if defined(TOKENSIFT_HAVE_X86_SIMD)
int64_t CountLineFeedsSse2(const char* begin, const char* end);
int64_t CountLineFeedsAvx2(const char* begin, const char* end);
#endif
}  // namespace line_feeds_internal

inline constexpr Version<CountLineFeedsFn> kCountLineFeedsVersions[] = {
#if defined(TOKENSIFT_HAVE_X86_SIMD)
    {"avx2", Isa::kAvx2, line_feeds_internal::CountLineFeedsAvx2},
    {"sse2", Isa::kSse2, line_feeds_internal::CountLineFeedsSse2},
#endif
    {"scalar", Isa::kScalar, line_feeds_internal::CountLineFeedsScalar},
};

#endif  // COMMON_LINE_FEEDS_H_
