// CountLineFeeds: the number of line feeds among bytes, which is all a line
// number is. The Reader runs it once over each block it lets go, and over
// part of a block when a message asks for a line.
//
// It runs the fastest version this processor has (common/simd.h); the
// versions are listed so that tests can check each against the others.
#ifndef COMMON_LINE_FEEDS_H_
#define COMMON_LINE_FEEDS_H_

#include <cstddef>
#include <cstdint>

#include "common/simd.h"

// The line feeds in [begin, end); both null for no bytes.
int64_t CountLineFeeds(const char* begin, const char* end);

using CountLineFeedsFn = int64_t (*)(const char* begin, const char* end);

// The versions of CountLineFeeds, fastest first (common/simd.h).
extern const VersionList<CountLineFeedsFn> kCountLineFeedsVersions;

#endif  // COMMON_LINE_FEEDS_H_
