// TakeSmallCases: test cases of a few short words and a few queries, read
// and answered in one pass straight from the input block.
//
// A test case of a few words costs the general path far more than its bytes
// do: the word list's bulk read, the repeat index, their set-up and clear,
// and a token-by-token read of every integer. TakeSmallCases takes test case
// after test case from `block`, the input that the Reader holds and has not
// consumed (Reader::Buffered()), while each is small, plain and whole there:
//
//   - a header "n m" of two integers of one to seven digits without a sign,
//     with n <= kSmallMaxWords and m <= kSmallMaxQueries, and not both 0
//     (the end marker is left to the caller);
//   - n words of at most kSmallMaxWordBytes bytes each;
//   - m queries, each two integers of one to seven digits after an optional
//     sign, that name the empty range (b = a - 1) or a range within the list;
//   - every token of it followed by whitespace in the windows of 64 bytes
//     that the path looks at: those from the block's start on, up to
//     kSmallSpan bytes, that kSmallSlack more bytes of the block follow.
//
// It answers each as RunUnique does (unique/unique.h), writing the lines
// straight into room reserved in `out`, and allocates nothing. It stops
// before the first test case that is not such, having consumed none of it:
// the general path reads that one, and so owns every message, and every
// test case that may go on past the block. Returns the bytes that the test
// cases taken span in `block`, up to the end of the last one's last token,
// which the caller consumes; 0 when it takes none. A caller calls it again
// until it returns 0, since it looks at kSmallSpan bytes at most.
//
// It never reads: what it takes is what the block already holds, so every
// answer is written before the program waits for input, as the general
// path's are.
//
// The tokens are cut a window at a time from the whitespace bits of the
// window, and the work of a test case is specialized for each count of
// words. There is one version for each instruction set that the cutting is
// written for (common/simd.h), with the same results; the tests and the
// fuzz target check every version against the general path, which is this
// path's portable twin.
#ifndef UNIQUE_SMALL_CASES_H_
#define UNIQUE_SMALL_CASES_H_

#include <cstddef>
#include <string_view>

#include "common/simd.h"
#include "common/whitespace.h"
#include "common/writer.h"

inline constexpr size_t kSmallMaxWords = 16;
inline constexpr size_t kSmallMaxQueries = 32;
inline constexpr size_t kSmallMaxWordBytes = 15;
inline constexpr size_t kSmallSlack = 64;
inline constexpr size_t kSmallSpan = size_t{1} << 16;

size_t TakeSmallCases(std::string_view block, Writer& out);

// False when TakeSmallCases would take nothing from `block`, told from the
// header of its first test case alone at a cost of a few bytes read: a
// caller tries the path before every test case that the general path reads,
// and most of those are too large for it. True says nothing.
inline bool MayTakeSmallCases(std::string_view block) {
  const char* p = block.data();
  const char* const end = p + block.size();
  size_t counts[2];
  for (size_t& count : counts) {
    while (p < end && IsSpace(*p)) ++p;
    // A count of one or two digits, and the whitespace after it.
    if (end - p < 3) return false;
    const size_t first = static_cast<unsigned char>(p[0]) - size_t{'0'};
    const size_t second = static_cast<unsigned char>(p[1]) - size_t{'0'};
    if (first >= 10) return false;
    if (IsSpace(p[1])) {
      count = first;
      p += 1;
    } else if (second < 10 && IsSpace(p[2])) {
      count = 10 * first + second;
      p += 2;
    } else {
      return false;
    }
  }
  return counts[0] <= kSmallMaxWords && counts[1] <= kSmallMaxQueries &&
         (counts[0] | counts[1]) != 0;
}

using TakeSmallCasesFn = size_t (*)(std::string_view block, Writer& out);

// The versions of TakeSmallCases, fastest first (common/simd.h).
extern const VersionList<TakeSmallCasesFn> kTakeSmallCasesVersions;

#endif  // UNIQUE_SMALL_CASES_H_
