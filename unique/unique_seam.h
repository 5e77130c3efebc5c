// RunUniqueWith: the work of `unique` (unique/unique.h) with its index and
// its word list set to take their fallbacks, and its small-case path set to
// a version of its own or to none, for the tests and the fuzz target.
//
// Every setting must give the same run as RunUnique on the same input: the
// same output, verdict and message, and the same input consumed. They change
// only how the repeat index is built (IndexSeam, unique/repeat_index.h),
// from what size the word list's offsets are 64-bit, so that inputs of a few
// bytes reach the paths that a run of the program takes only for hostile or
// huge lists, and which version of the small-case path takes the small test
// cases, if any. A run of the program uses the defaults.
//
// HashTableBytes tells the tests how much memory the index's hash takes, so
// that they can size lists past a bound of the memory; the program never
// asks.
#ifndef UNIQUE_UNIQUE_SEAM_H_
#define UNIQUE_UNIQUE_SEAM_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/reader.h"
#include "common/writer.h"
#include "unique/repeat_index.h"
#include "unique/small_cases.h"
#include "unique/word_list.h"

struct UniqueOptions {
  IndexSeam seam = IndexSeam::kNone;
  // Lists whose bytes or words reach this count get 64-bit offsets.
  uint64_t narrow_limit = WordList::kNarrowLimit;
  // The version of the small-case path (unique/small_cases.h) that takes
  // the small test cases, or none, which leaves every test case to the
  // general path.
  TakeSmallCasesFn small_cases = TakeSmallCases;
};

bool RunUniqueWith(Reader& in, Writer& out, std::string* err,
                   const UniqueOptions& options);

// The bytes that linking by hash takes for a list of n words, of 32-bit
// offsets or of 64-bit ones when `wide`: its table, or its records when it
// links by partitions.
size_t HashTableBytes(size_t n, bool wide);

#endif  // UNIQUE_UNIQUE_SEAM_H_
