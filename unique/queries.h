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
// message about a query comes from one place. Its twin is that slower way
// itself: whatever this one leaves, or cannot see whole, the Reader reads.
// Returns the queries taken,
// with the bytes they used in `*used` (up to the end of the last integer)
// and the line feeds among those in `*lines`.
#ifndef UNIQUE_QUERIES_H_
#define UNIQUE_QUERIES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

struct Range {
  size_t first;
  size_t last;
  bool empty;
};

size_t TakeQueries(std::string_view bytes, uint64_t n, size_t most,
                   Range* ranges, size_t* used, int64_t* lines);

#endif  // UNIQUE_QUERIES_H_
