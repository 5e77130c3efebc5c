#include "unique/unique.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "common/diagnostics.h"

namespace {

constexpr size_t kNone = std::numeric_limits<size_t>::max();

// An echo this short is copied as one block of fixed size, a few vector
// moves instead of a library call; the word buffer ends with as many spare
// bytes so that the block never reads past it, and only the echo's own
// length is committed to the output.
constexpr size_t kShortEcho = 64;

// One test case's words, back to back in one buffer, each followed by one
// blank, so that the echo of any range is a single contiguous write.
// starts[i] is the offset of word i, and starts[n] the end of the last
// word's blank.
struct WordList {
  std::string bytes;
  std::vector<size_t> starts;

  size_t size() const { return starts.size() - 1; }
  const char* data(size_t i) const { return bytes.data() + starts[i]; }
  size_t length(size_t i) const { return starts[i + 1] - starts[i] - 1; }
};

inline uint64_t Rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// Every 8-byte chunk (the last one padded with zeros) goes through a
// multiply-rotate round, and the length is mixed in first so that padding
// cannot make two words collide; a final avalanche spreads every input bit
// over the low bits that pick a table slot.
uint64_t HashWord(const char* p, size_t size) {
  constexpr uint64_t kM1 = 0x9e3779b185ebca87u;
  constexpr uint64_t kM2 = 0xc2b2ae3d27d4eb4fu;
  constexpr uint64_t kM3 = 0x165667b19e3779f9u;
  uint64_t h = kM3 + size * kM1;
  while (size > 0) {
    uint64_t chunk = 0;
    size_t take = size < 8 ? size : 8;
    std::memcpy(&chunk, p, take);
    p += take;
    size -= take;
    h ^= Rotl(chunk * kM2, 31) * kM1;
    h = Rotl(h, 27) * kM1 + kM3;
  }
  h ^= h >> 33;
  h *= kM2;
  h ^= h >> 29;
  h *= kM3;
  h ^= h >> 32;
  return h;
}

// Returns, for every start position a, the smallest position e such that the
// word at e equals some word in [a, e), or kNone when no repeat closes after
// a. A range [a, b] then holds a repeat iff result[a] <= b, and the word at
// result[a] is the first of the range that equals a word before it.
//
// Walking from the end, an open-addressing table maps each distinct word to
// its nearest occurrence so far, which is the next occurrence of the word at
// hand; the answer is the running minimum of those next occurrences. The
// table is sized from the words actually read and kept at most half full.
std::vector<size_t> RepeatEnds(const WordList& words) {
  struct Slot {
    uint64_t hash;
    size_t position;
  };
  size_t n = words.size();
  size_t capacity = 16;
  while (capacity < 2 * n) capacity *= 2;
  const size_t mask = capacity - 1;
  std::vector<Slot> table(capacity, Slot{0, kNone});
  std::vector<size_t> ends(n);
  size_t nearest = kNone;
  for (size_t i = n; i-- > 0;) {
    const char* word = words.data(i);
    size_t length = words.length(i);
    uint64_t hash = HashWord(word, length);
    size_t next = kNone;
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
      Slot& slot = table[s];
      if (slot.position == kNone) {
        slot = Slot{hash, i};
        break;
      }
      if (slot.hash == hash && words.length(slot.position) == length &&
          std::memcmp(words.data(slot.position), word, length) == 0) {
        next = slot.position;
        slot.position = i;
        break;
      }
    }
    if (next < nearest) nearest = next;
    ends[i] = nearest;
  }
  return ends;
}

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

// Answers the m queries of a test case over its words, and closes its
// output with a blank line.
bool AnswerQueries(Reader& in, const WordList& words,
                   const std::vector<size_t>& ends, int64_t m, Writer& out,
                   std::string* err) {
  const int64_t n = static_cast<int64_t>(words.size());
  for (int64_t q = 0; q < m; ++q) {
    int64_t a, b;
    if (!in.NextInt(&a)) {
      *err = in.Unexpected("the start a of query " + std::to_string(q + 1) +
                           " of " + std::to_string(m));
      return false;
    }
    int64_t line = in.line();
    if (!in.NextInt(&b)) {
      *err = in.Unexpected("the end b of query " + std::to_string(q + 1) +
                           " of " + std::to_string(m));
      return false;
    }
    if (a != std::numeric_limits<int64_t>::min() && b == a - 1) {
      out.Write("OK\n", 3);
      continue;
    }
    if (a < 0 || a > b || b >= n) {
      *err = BadQuery(line, n, a, b);
      return false;
    }
    size_t first = static_cast<size_t>(a), last = static_cast<size_t>(b);
    size_t echo = words.starts[last + 1] - words.starts[first];
    if (echo <= kShortEcho) {
      std::memcpy(out.Reserve(kShortEcho), words.data(first), kShortEcho);
      out.Commit(echo);
    } else {
      out.Write(words.data(first), echo);
    }
    size_t end = ends[first];
    if (end <= last) {
      out.Write(words.data(end), words.length(end));
      out.Put('\n');
    } else {
      out.Write("OK\n", 3);
    }
  }
  out.Put('\n');
  return true;
}

// Reads the words and answers the m queries of one test case whose header
// has been read; everything it holds is released when it returns. A list
// too large for the memory at hand is an error like any other.
bool RunTestCase(Reader& in, int64_t n, int64_t m, Writer& out,
                 std::string* err) {
  int64_t read = 0;
  try {
    WordList words;
    words.starts.push_back(0);
    for (; read < n; ++read) {
      if (!in.AppendWord(&words.bytes)) {
        *err = in.Unexpected("word " + std::to_string(read + 1) + " of " +
                             std::to_string(n));
        return false;
      }
      words.bytes += ' ';
      words.starts.push_back(words.bytes.size());
    }
    words.bytes.append(kShortEcho, ' ');
    const std::vector<size_t> ends = RepeatEnds(words);
    return AnswerQueries(in, words, ends, m, out, err);
  } catch (const std::bad_alloc&) {
    // The words are released by now, so the message has room.
    std::string expected = read < n ? "word " + std::to_string(read + 1) +
                                          " of " + std::to_string(n)
                                    : "room to index the " + Plural(n, "word");
    *err = ExpectedAt(in.line(), expected, "out of memory");
    return false;
  }
}

}  // namespace

bool RunUnique(Reader& in, Writer& out, std::string* err) {
  for (;;) {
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
    if (!RunTestCase(in, n, m, out, err)) return false;
    // A failed write would drop the rest of the output; stop reading too.
    if (!out.ok()) {
      *err = out.error();
      return false;
    }
  }
}
