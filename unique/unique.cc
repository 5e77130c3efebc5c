#include "unique/unique.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "common/diagnostics.h"
#include "unique/queries.h"
#include "unique/repeat_index.h"
#include "unique/unique_seam.h"
#include "unique/word_list.h"

namespace {

// An echo this short is copied as one block of fixed size, a few vector
// moves instead of a library call, and so is a repeated word this short;
// the word list ends with as many blanks so that a block never reads past
// it, and only the answer's own length is committed to the output.
constexpr size_t kShortEcho = WordList::kTail;
// The room a short answer may write into: its echo's block, the repeat's
// block after the echo, and a line feed.
constexpr size_t kShortAnswer = 2 * kShortEcho + 1;

std::string Plural(int64_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string BadQuery(int64_t line, int64_t n, int64_t a, int64_t b) {
  std::string expected =
      n == 0
          ? "an empty query (b = a - 1), as there are no words"
          : "a query within the " + Plural(n, "word") +
                " (0 <= a <= b <= " + std::to_string(n - 1) + ", or b = a - 1)";
  return ExpectedAt(line, expected,
                    std::to_string(a) + " " + std::to_string(b));
}

// The line of a range: its echo, then the first word that repeats, or OK.
// Where both the echo and the repeat are short, the line is written at *o,
// which has kShortAnswer bytes of room, and *o is moved past it; else the
// result is false, *o stays, and the room holds garbage, which no caller
// commits. The range without a repeat, which nearly every query is, takes a
// path of its own that never looks at the repeat's entries.
template <typename Index>
inline bool PutShortAnswer(const Entry<Index>* e, const char* bytes,
                           size_t first, size_t last, char** o) {
  const size_t echo = static_cast<size_t>(e[last + 1].start - e[first].start);
  if (echo > kShortEcho) return false;
  char* const at = *o;
  std::memcpy(at, bytes + e[first].start, kShortEcho);
  // kNoRepeat<Index> lies past every position, so this one comparison also
  // tells a range without a repeat.
  const Index repeat = e[first].first_repeat;
  if (repeat > last) {
    std::memcpy(at + echo, "OK\n", 4);
    *o = at + echo + 3;
    return true;
  }
  const size_t word =
      static_cast<size_t>(e[repeat + 1].start - e[repeat].start - 1);
  if (word > kShortEcho) return false;
  std::memcpy(at + echo, bytes + e[repeat].start, kShortEcho);
  at[echo + word] = '\n';
  *o = at + echo + word + 1;
  return true;
}

// The line of a range whose echo or repeat is long.
template <typename Index>
__attribute__((noinline)) void WriteLongAnswer(const Entry<Index>* e,
                                               const char* bytes, size_t first,
                                               size_t last, Writer& out) {
  out.Write(bytes + e[first].start,
            static_cast<size_t>(e[last + 1].start - e[first].start));
  const Index repeat = e[first].first_repeat;
  if (repeat <= last) {
    out.Write(bytes + e[repeat].start,
              static_cast<size_t>(e[repeat + 1].start - e[repeat].start - 1));
    out.Put('\n');
  } else {
    out.Write("OK\n", 3);
  }
}

template <typename Index>
inline void WriteAnswer(const Entry<Index>* e, const char* bytes, size_t first,
                        size_t last, Writer& out) {
  char* const begin = out.Reserve(kShortAnswer);
  char* at = begin;
  if (PutShortAnswer(e, bytes, first, last, &at)) {
    out.Commit(static_cast<size_t>(at - begin));
  } else {
    WriteLongAnswer(e, bytes, first, last, out);
  }
}

// Answers the queries of a batch that TakeQueries took, which are valid.
// The entries they need, and then the first bytes of their echoes, are
// fetched before any is answered, so that their cache misses overlap. The
// short answers are written straight into room reserved for all of them; a
// long one goes the general way.
template <typename Index>
inline void AnswerBatch(const Entry<Index>* e, const char* bytes,
                        const Range* ranges, size_t taken, Writer& out) {
  const Range* const done = ranges + taken;
  for (const Range* r = ranges; r < done; ++r) {
    if (r->empty()) continue;
    __builtin_prefetch(&e[r->first]);
    __builtin_prefetch(&e[r->last + 1]);
  }
  for (const Range* r = ranges; r < done; ++r) {
    if (!r->empty()) __builtin_prefetch(bytes + e[r->first].start);
  }
  for (const Range* r = ranges; r < done;) {
    char* const begin =
        out.Reserve(static_cast<size_t>(done - r) * kShortAnswer);
    char* at = begin;
    for (; r < done; ++r) {
      if (r->empty()) {
        std::memcpy(at, "OK\n", 4);
        at += 3;
      } else if (!PutShortAnswer(e, bytes, r->first, r->last, &at)) {
        break;
      }
    }
    out.Commit(static_cast<size_t>(at - begin));
    if (r < done) {
      WriteLongAnswer(e, bytes, r->first, r->last, out);
      ++r;
    }
  }
}

// "the start a of query 2 of 3": a part of the query numbered `q` from 0.
std::string QueryPart(const char* part, int64_t q, int64_t m) {
  return std::string(part) + " of query " + std::to_string(q + 1) + " of " +
         std::to_string(m);
}

// Reads the query numbered `q` from 0 of m a token at a time, checks it
// against the n words and answers it: the way of every query that
// TakeQueries leaves, so that every message about a query comes from here.
// Returns false with the message in `*err` on bad input.
template <typename Index>
inline bool ReadAndAnswerQuery(Reader& in, const Entry<Index>* e,
                               const char* bytes, int64_t n, int64_t q,
                               int64_t m, Writer& out, std::string* err) {
  int64_t a, b;
  if (!in.NextInt(&a)) {
    *err = in.Unexpected(QueryPart("the start a", q, m));
    return false;
  }
  in.MarkRecord();
  if (!in.NextInt(&b)) {
    *err = in.Unexpected(QueryPart("the end b", q, m));
    return false;
  }
  // b = a - 1 is the empty range for any a, but a - 1 does not exist for
  // the least a.
  if (a != std::numeric_limits<int64_t>::min() && b == a - 1) {
    out.Write("OK\n", 3);
    return true;
  }
  if (a < 0 || a > b || b >= n) {
    *err = BadQuery(in.record_line(), n, a, b);
    return false;
  }
  WriteAnswer(e, bytes, static_cast<size_t>(a), static_cast<size_t>(b), out);
  return true;
}

// Up to this many queries are taken at once from the input block, and no
// fewer than kBatchFrom: a batch pays for itself only when its fetches can
// overlap, so the last few queries, and the one of a tiny test case, go one
// at a time.
constexpr size_t kBatch = 32;
constexpr size_t kBatchFrom = 4;

// Answers the m queries of a test case over its words, and closes its
// output with a blank line. Every answer is written before the next read
// that may wait for input: a batch takes only what the input block holds.
template <typename Index>
bool AnswerQueries(Reader& in, const WordList& words, int64_t m, Writer& out,
                   std::string* err) {
  const Entry<Index>* const e = words.Entries<Index>();
  const char* const bytes = words.bytes();
  const int64_t n = static_cast<int64_t>(words.size());
  Range ranges[kBatch + kTakeQueriesSlack];
  for (int64_t q = 0; q < m;) {
    const size_t most = static_cast<size_t>(std::min<int64_t>(m - q, kBatch));
    size_t used = 0;
    const size_t taken =
        most < kBatchFrom ? 0
                          : TakeQueries(in.Buffered(), static_cast<uint64_t>(n),
                                        most, ranges, &used);
    if (taken > 0) {
      in.Consume(used);
      AnswerBatch(e, bytes, ranges, taken, out);
      q += static_cast<int64_t>(taken);
    } else if (ReadAndAnswerQuery(in, e, bytes, n, q, m, out, err)) {
      ++q;
    } else {
      return false;
    }
  }
  out.Put('\n');
  return true;
}

std::string WordOf(int64_t at, int64_t n) {
  return "word " + std::to_string(at) + " of " + std::to_string(n);
}

// The small-case path is tried before every test case that the general
// path reads, and a try that takes nothing, for a test case that looks
// small from its header but is not (one of long words), costs more than the
// look at the header: after such a try the path is left alone for the next
// test cases, twice as many after each such try in a row and kMostRest at
// most, so that no input pays it for more than a few in a hundred.
class SmallCaseTries {
 public:
  static constexpr size_t kMostRest = 64;

  // Whether the path is to be tried before the next test case, which
  // counts the test cases it is left alone for.
  bool Due() {
    if (rest_ == 0) return true;
    --rest_;
    return false;
  }

  // Takes the small test cases at the head of the block, which
  // MayTakeSmallCases() may take; returns false with the message in `*err`
  // when a write has failed.
  __attribute__((noinline)) bool Take(TakeSmallCasesFn take, Reader& in,
                                      Writer& out, std::string* err) {
    bool took = false;
    while (MayTakeSmallCases(in.Buffered())) {
      const size_t used = take(in.Buffered(), out);
      if (used == 0) {
        if (!took) {
          rest_ = rest_after_miss_;
          rest_after_miss_ = std::min(2 * rest_after_miss_, kMostRest);
        }
        break;
      }
      in.Consume(used);
      took = true;
      rest_after_miss_ = 1;
    }
    if (!out.ok()) {
      *err = out.error();
      return false;
    }
    return true;
  }

 private:
  size_t rest_ = 0;
  size_t rest_after_miss_ = 1;
};

// What one run keeps from one test case to the next: the hash key, and
// storage up to a small reserve, but nothing of the test cases themselves.
struct RunState {
  UniqueOptions options;
  HashKey key;
  WordList words;
  IndexScratch scratch;
  SmallCaseTries small_cases;

  // Drops the test case's words and index.
  void Clear() {
    words.Clear();
    scratch.Trim();
  }
};

// Reads the words and answers the m queries of one test case whose header
// has been read. A list too large for the memory at hand is an error like
// any other.
bool RunTestCase(Reader& in, int64_t n, int64_t m, Writer& out, RunState& state,
                 std::string* err) {
  WordList& words = state.words;
  switch (words.Read(in, static_cast<uint64_t>(n))) {
    case WordList::ReadStatus::kDone:
      break;
    case WordList::ReadStatus::kInputEnded:
      *err = in.Unexpected(WordOf(static_cast<int64_t>(words.size()) + 1, n));
      return false;
    case WordList::ReadStatus::kOutOfMemory: {
      const int64_t at = static_cast<int64_t>(words.size()) + 1;
      // The words are released first, so that the message has room.
      state.Clear();
      *err = ExpectedAt(in.line(), WordOf(at, n), "out of memory");
      return false;
    }
  }
  if (m > 0 &&
      !BuildRepeatIndex(words, state.key, state.options.seam, &state.scratch)) {
    state.Clear();
    *err = ExpectedAt(in.line(), "room to index the " + Plural(n, "word"),
                      "out of memory");
    return false;
  }
  if (m > 0 && state.options.reports != nullptr) {
    state.options.reports->push_back(state.scratch.report);
  }
  // The table or the sorting's room is not needed for the queries.
  state.scratch.Trim();
  return words.wide() ? AnswerQueries<uint64_t>(in, words, m, out, err)
                      : AnswerQueries<uint32_t>(in, words, m, out, err);
}

}  // namespace

bool RunUnique(Reader& in, Writer& out, std::string* err) {
  return RunUniqueWith(in, out, err, UniqueOptions());
}

bool RunUniqueWith(Reader& in, Writer& out, std::string* err,
                   const UniqueOptions& options) {
  RunState state;
  state.options = options;
  state.key = RandomHashKey();
  state.words.set_narrow_limit(options.narrow_limit);
  for (;;) {
    // Small test cases whole in the input block are taken in one pass; the
    // first that is not, the end marker included, is read below.
    if (options.small_cases != nullptr && state.small_cases.Due() &&
        MayTakeSmallCases(in.Buffered()) &&
        !state.small_cases.Take(options.small_cases, in, out, err)) {
      return false;
    }
    int64_t n, m;
    if (!in.NextInt(&n)) {
      *err = in.Unexpected("the number of words n");
      return false;
    }
    if (n < 0) {
      *err = ExpectedAt(in.line(), "the number of words n (at least 0)",
                        std::to_string(n));
      return false;
    }
    if (!in.NextInt(&m)) {
      *err = in.Unexpected("the number of queries m");
      return false;
    }
    if (n == 0 && m == 0) return true;
    const bool ok = RunTestCase(in, n, m, out, state, err);
    state.Clear();
    if (!ok) return false;
    // A failed write would drop the rest of the output; stop reading too.
    if (!out.ok()) {
      *err = out.error();
      return false;
    }
  }
}
