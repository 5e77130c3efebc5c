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
// cases, if any. A run of the program uses the defaults. A test may ask
// for the report of each index built, to tell that a setting took the way
// it is meant to.
//
// HashTableBytes tells the tests how much memory the index's hash takes, so
// that they can size lists past a bound of the memory, and Described puts
// an index's report in words; the program uses neither.
#ifndef UNIQUE_UNIQUE_SEAM_H_
#define UNIQUE_UNIQUE_SEAM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
  // When set, receives the report of each index built (IndexReport,
  // unique/repeat_index.h), in the order of the test cases, so that a test
  // can tell the way that the seam sent it. The small-case path builds
  // none.
  std::vector<IndexReport>* reports = nullptr;
};

bool RunUniqueWith(Reader& in, Writer& out, std::string* err,
                   const UniqueOptions& options);

// The bytes that linking by hash takes for a list of n words, of 32-bit
// offsets or of 64-bit ones when `wide`: its table, or its records when it
// links by partitions.
size_t HashTableBytes(size_t n, bool wide);

// A report's way in words, and ", 64-bit" after it when the list's offsets
// are, for the tests' expectations and messages.
inline std::string Described(const IndexReport& report) {
  std::string way;
  switch (report.way) {
    case IndexWay::kNoLinks:
      way = "no links";
      break;
    case IndexWay::kOneTable:
      way = "one table";
      break;
    case IndexWay::kPartitions:
      way = "partitions";
      break;
    case IndexWay::kSortedProbesSpent:
      way = "sorted, probes past their budget";
      break;
    case IndexWay::kSortedCrowded:
      way = "sorted, a partition past its share";
      break;
    case IndexWay::kSortedFailedTwice:
      way = "sorted, links failed twice";
      break;
  }
  return report.wide ? way + ", 64-bit" : way;
}

#endif  // UNIQUE_UNIQUE_SEAM_H_
