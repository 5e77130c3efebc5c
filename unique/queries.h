// TakeQueries: the queries already whole in the input block, taken many at
// a time.
//
// Nearly every query is two short unsigned integers naming a range within
// the list, and reading those a token at a time through the Reader costs
// more than answering them. TakeQueries takes up to `most` such queries from
// `bytes`, the input already read, each as the empty range or a range
// [first, last] within the n words. It stops before the first query that is
// not such (a sign, a long number, a bad token, a range outside the list),
// or that the bytes may not hold whole (a token that touches their end may
// go on), and leaves that one to be read a token at a time, so that every
// message about a query comes from one place. Returns the queries taken, with
// the bytes they used in `*used` (up to the end of the last integer).
// `ranges` has room for `most` + kTakeQueriesSlack ranges, and those past
// the ones taken may be overwritten with garbage.
//
// There are three versions, with the same results (common/simd.h): Scalar
// takes one query at a time, eight bytes to an integer; Avx2 looks at 64
// bytes at a time, finding the digits and separators of several queries
// with one set of vector compares; Avx512 also reads the integers of a
// window four queries at a time, so that no query waits on the one before
// it. The tests and the fuzz target check every version against Scalar.
#ifndef UNIQUE_QUERIES_H_
#define UNIQUE_QUERIES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/simd.h"

// The query (first, last): a range of words, or the empty range when
// last + 1 == first. Both are below 10,000,000, as taken queries have at
// most seven digits.
struct Range {
  uint32_t first;
  uint32_t last;
  bool empty() const { return first > last; }
};

inline constexpr size_t kTakeQueriesSlack = 7;

size_t TakeQueries(std::string_view bytes, uint64_t n, size_t most,
                   Range* ranges, size_t* used);

using TakeQueriesFn = size_t (*)(std::string_view bytes, uint64_t n,
                                 size_t most, Range* ranges, size_t* used);

// The versions of TakeQueries, fastest first (common/simd.h).
extern const VersionList<TakeQueriesFn> kTakeQueriesVersions;

#endif  // UNIQUE_QUERIES_H_
