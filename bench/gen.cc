// Writes one benchmark input to standard output. The workload is named by the
// first argument; `gen` alone lists the names. The pseudo-random source is a
// fixed-seed splitmix64 reduced by modulo, so the same binary writes the same
// bytes on every machine and standard library. The largest inputs run to
// hundreds of megabytes, so output goes through one flat buffer and every
// word is computed from its index rather than kept in a table.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform enough over [lo, hi] for benchmark data.
  int64_t Between(int64_t lo, int64_t hi) {
    return lo +
           static_cast<int64_t>(Next() % static_cast<uint64_t>(hi - lo + 1));
  }

 private:
  uint64_t state_;
};

// Standard output through a buffer of kSize bytes. A write error ends the
// run with status 1, so a full disk never leaves a short input behind
// unnoticed.
class Out {
 public:
  void Put(char c) {
    if (used_ == kSize) Flush();
    buf_[used_++] = c;
  }
  void Write(const char* s, size_t n) {
    if (kSize - used_ < n) Flush();
    if (n > kSize) {
      Emit(s, n);
      return;
    }
    std::memcpy(buf_.get() + used_, s, n);
    used_ += n;
  }
  void Write(const char* s) { Write(s, std::strlen(s)); }
  void Int(int64_t v) {
    char digits[24];
    Write(digits, std::snprintf(digits, sizeof digits, "%lld",
                                static_cast<long long>(v)));
  }
  void Flush() {
    Emit(buf_.get(), used_);
    used_ = 0;
  }
  // Writes out everything, the C library's own buffer included.
  void Finish() {
    Flush();
    if (std::fflush(stdout) != 0) Fail();
  }

 private:
  static void Emit(const char* s, size_t n) {
    if (n != 0 && std::fwrite(s, 1, n, stdout) != n) Fail();
  }
  [[noreturn]] static void Fail() {
    std::perror("gen: write error");
    std::exit(1);
  }

  static constexpr size_t kSize = size_t{1} << 20;
  std::unique_ptr<char[]> buf_{new char[kSize]};
  size_t used_ = 0;
};

// A bijection on 32-bit values, so distinct indices give distinct words.
uint32_t Scramble(uint32_t x) {
  x ^= x >> 16;
  x *= 0x85ebca6bU;
  x ^= x >> 13;
  x *= 0xc2b2ae35U;
  x ^= x >> 16;
  return x;
}

// Word `index` of every vocabulary: `w` and the 8 lowercase hex digits of
// Scramble(index), such as `w3deaac79`.
constexpr size_t kWordBytes = 9;
void PutWord(Out& out, uint64_t index) {
  static constexpr char kHex[] = "0123456789abcdef";
  const uint32_t bits = Scramble(static_cast<uint32_t>(index));
  char word[kWordBytes];
  word[0] = 'w';
  for (int i = 0; i < 8; ++i) word[1 + i] = kHex[(bits >> (28 - 4 * i)) & 15];
  out.Write(word, kWordBytes);
}

// One test case of `words` words, each written by `put_word`, 16 to a
// line, then `queries` valid ranges of `min_len` to `max_len` words, then
// "0 0".
template <typename PutWordFn>
void UniqueCase(Out& out, Rng& rng, int64_t words, int64_t queries,
                int64_t min_len, int64_t max_len, PutWordFn put_word) {
  out.Int(words);
  out.Put(' ');
  out.Int(queries);
  out.Put('\n');
  for (int64_t i = 0; i < words; ++i) {
    put_word();
    out.Put(i % 16 == 15 || i + 1 == words ? '\n' : ' ');
  }
  for (int64_t q = 0; q < queries; ++q) {
    const int64_t len = rng.Between(min_len, max_len);
    const int64_t a = rng.Between(0, words - len);
    out.Int(a);
    out.Put(' ');
    out.Int(a + len - 1);
    out.Put('\n');
  }
  out.Write("0 0\n");
}

// One test case: `words` words drawn from a vocabulary of `vocabulary_size`,
// 16 to a line, then `queries` valid ranges of `min_len` to `max_len` words,
// then "0 0".
void Unique(Out& out, Rng& rng, int64_t words, uint64_t vocabulary_size,
            int64_t queries, int64_t min_len, int64_t max_len) {
  UniqueCase(out, rng, words, queries, min_len, max_len,
             [&] { PutWord(out, rng.Next() % vocabulary_size); });
}

// `cases` small test cases of 1 to 6 words drawn from a vocabulary of short
// words, each followed by 1 to 6 queries, one in six of them the empty range
// b = a - 1; then "0 0". The cost is per test case and per query, with the
// words too short for a bulk copy to pay.
void SmallCases(Out& out, Rng& rng, int64_t cases) {
  static constexpr const char* kVocabulary[] = {
      "a",  "b",  "c",  "ab", "ba", "cab", "x",  "yz",
      "of", "to", "in", "on", "it", "is",  "be", "the"};
  constexpr uint64_t kVocabularySize =
      sizeof kVocabulary / sizeof kVocabulary[0];
  for (int64_t k = 0; k < cases; ++k) {
    const int64_t words = rng.Between(1, 6);
    const int64_t queries = rng.Between(1, 6);
    out.Int(words);
    out.Put(' ');
    out.Int(queries);
    out.Put('\n');
    for (int64_t i = 0; i < words; ++i) {
      out.Write(kVocabulary[rng.Next() % kVocabularySize]);
      out.Put(i + 1 == words ? '\n' : ' ');
    }
    for (int64_t q = 0; q < queries; ++q) {
      int64_t a, b;
      if (rng.Next() % 6 == 0) {
        a = rng.Between(0, words);
        b = a - 1;
      } else {
        a = rng.Between(0, words - 1);
        b = rng.Between(a, words - 1);
      }
      out.Int(a);
      out.Put(' ');
      out.Int(b);
      out.Put('\n');
    }
  }
  out.Write("0 0\n");
}

// One puzzle of side `side`, each grid written as `side` lines of `side`
// cells; about one mask cell in five is a hole.
void Puzzle(Out& out, Rng& rng, int64_t side) {
  out.Int(side);
  out.Put('\n');
  for (int64_t r = 0; r < side; ++r) {
    for (int64_t c = 0; c < side; ++c) out.Put(rng.Next() % 5 == 0 ? 'O' : '.');
    out.Put('\n');
  }
  for (int64_t r = 0; r < side; ++r) {
    for (int64_t c = 0; c < side; ++c)
      out.Put(static_cast<char>('a' + rng.Next() % 26));
    out.Put('\n');
  }
}

// `puzzles` puzzles of side `side`, then the side 0.
void Grille(Out& out, Rng& rng, int64_t side, int64_t puzzles) {
  for (int64_t p = 0; p < puzzles; ++p) Puzzle(out, rng, side);
  out.Write("0\n");
}

// `rounds` rounds of one puzzle of every side from `min_side` to `max_side`
// in turn, then the side 0: grids of every size in a range, so that no one
// size's path carries the run.
void MixedSides(Out& out, Rng& rng, int64_t min_side, int64_t max_side,
                int64_t rounds) {
  for (int64_t k = 0; k < rounds; ++k)
    for (int64_t side = min_side; side <= max_side; ++side)
      Puzzle(out, rng, side);
  out.Write("0\n");
}

// The word hash of commit 8411117, a fixed one, on a word of one 8-byte
// chunk: a fixed, public function in which every step is a
// bijection, so that a word can be computed from any hash it should have.
constexpr uint64_t kM1 = 0x9e3779b185ebca87u;
constexpr uint64_t kM2 = 0xc2b2ae3d27d4eb4fu;
constexpr uint64_t kM3 = 0x165667b19e3779f9u;

uint64_t Rotr(uint64_t x, int r) { return (x >> r) | (x << (64 - r)); }

// The inverse of an odd number modulo 2^64, by Newton's iteration.
uint64_t InverseOf(uint64_t a) {
  uint64_t x = a;
  for (int i = 0; i < 6; ++i) x *= 2 - a * x;
  return x;
}

// The inverse of x ^= x >> shift.
uint64_t UnXorShift(uint64_t y, int shift) {
  uint64_t x = y;
  for (int done = shift; done < 64; done += shift) x = y ^ (x >> shift);
  return x;
}

// The 8 bytes, in memory order, of the one-chunk word whose old hash is
// `hash`.
uint64_t ChunkWithOldHash(uint64_t hash) {
  uint64_t h = hash;
  h ^= h >> 32;
  h *= InverseOf(kM3);
  h = UnXorShift(h, 29);
  h *= InverseOf(kM2);
  h ^= h >> 33;
  h = Rotr((h - kM3) * InverseOf(kM1), 27);
  h ^= kM3 + 8 * kM1;
  return Rotr(h * InverseOf(kM1), 31) * InverseOf(kM2);
}

bool IsSpaceByte(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// `count` distinct words of 8 bytes whose old hashes agree in their low 32
// bits, the bits that chose a slot of the old table, then one query over
// all of them. Each such word walked past every one before it. The bytes
// of a word are any but whitespace, as a word's may be.
void CollidingWords(Out& out, int64_t count) {
  out.Int(count);
  out.Write(" 1\n");
  int64_t written = 0;
  for (uint64_t high = 0; written < count; ++high) {
    const uint64_t chunk = ChunkWithOldHash(high << 32 | 0x5eed5eed);
    unsigned char word[8];
    for (int i = 0; i < 8; ++i)
      word[i] = static_cast<unsigned char>(chunk >> (8 * i));
    bool spaced = false;
    for (unsigned char c : word) spaced = spaced || IsSpaceByte(c);
    if (spaced) continue;
    out.Write(reinterpret_cast<const char*>(word), 8);
    out.Put(++written % 16 == 0 ? '\n' : ' ');
  }
  out.Write("\n0 ");
  out.Int(count - 1);
  out.Write("\n0 0\n");
}

// `count` words of `length` bytes that share all but their last byte, a
// quarter of them repeated, then one query over all: the words that cost a
// sorting the most when it compares from their first byte.
void SharedPrefixes(Out& out, Rng& rng, int64_t count, int64_t length) {
  static constexpr char kLast[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  out.Int(count);
  out.Write(" 1\n");
  for (int64_t i = 0; i < count; ++i) {
    for (int64_t k = 1; k < length; ++k) out.Put('p');
    out.Put(kLast[rng.Next() % (sizeof kLast - 1)]);
    out.Put(i % 8 == 7 ? '\n' : ' ');
  }
  out.Write("\n0 ");
  out.Int(count - 1);
  out.Write("\n0 0\n");
}

// `count` copies of `line`, then `end`.
void Repeat(Out& out, int64_t count, const char* line, const char* end) {
  const size_t n = std::strlen(line);
  for (int64_t i = 0; i < count; ++i) out.Write(line, n);
  out.Write(end);
}

// `count` words of 1 to 3 letters from `a` to `h`, a vocabulary of 584,
// then 1,000 short queries: nearly every word is a repeat, and a word costs
// little more than its separator, so the index's cost per word is all
// there is.
void TinyWords(Out& out, Rng& rng, int64_t count) {
  UniqueCase(out, rng, count, 1000, 1, 5, [&] {
    char word[3];
    const int64_t length = rng.Between(1, 3);
    for (int64_t k = 0; k < length; ++k)
      word[k] = static_cast<char>('a' + rng.Next() % 8);
    out.Write(word, static_cast<size_t>(length));
  });
}

// `count` words of 40 bytes that share their first 32 and end in the 8 hex
// digits of a word from a vocabulary of `count`, then 1,000 short queries:
// a sorting compares 32 bytes before any two words differ.
void LastBytes(Out& out, Rng& rng, int64_t count) {
  static constexpr char kPrefix[] = "pppppppppppppppppppppppppppppppp";
  UniqueCase(out, rng, count, 1000, 1, 5, [&] {
    out.Write(kPrefix, sizeof kPrefix - 1);
    // PutWord's own `w` is left out, so that its 8 digits end the word.
    static constexpr char kHex[] = "0123456789abcdef";
    const uint32_t bits = Scramble(
        static_cast<uint32_t>(rng.Next() % static_cast<uint64_t>(count)));
    char digits[8];
    for (int i = 0; i < 8; ++i) digits[i] = kHex[(bits >> (28 - 4 * i)) & 15];
    out.Write(digits, 8);
  });
}

struct Workload {
  const char* name;
  void (*write)(Out&, Rng&);
};

constexpr Workload kWorkloads[] = {
    {"long-ranges",
     [](Out& out, Rng& rng) {
       Unique(out, rng, 100000, 50000, 10000, 900, 1100);
     }},
    {"short-queries",
     [](Out& out, Rng& rng) { Unique(out, rng, 50000, 50000, 1000000, 1, 5); }},
    {"big-puzzles", [](Out& out, Rng& rng) { Grille(out, rng, 3000, 4); }},
    {"many-puzzles", [](Out& out, Rng& rng) { Grille(out, rng, 6, 300000); }},
    {"tiny-cases",
     [](Out& out, Rng&) { Repeat(out, 2000000, "1 1 a 0 0\n", "0 0\n"); }},
    {"tiny-puzzles",
     [](Out& out, Rng&) { Repeat(out, 5000000, "1 O A\n", "0\n"); }},
    {"small-cases", [](Out& out, Rng& rng) { SmallCases(out, rng, 700000); }},
    {"mixed-sides",
     [](Out& out, Rng& rng) { MixedSides(out, rng, 1, 20, 4800); }},
    {"middle-sides",
     [](Out& out, Rng& rng) { MixedSides(out, rng, 21, 200, 12); }},
    // The scale rows: n words from a vocabulary of n, so that most words
    // are distinct and the index is as large as the list, and 1,000 short
    // queries, so that the time is the reading and the index.
    {"words-1M",
     [](Out& out, Rng& rng) {
       Unique(out, rng, 1000000, 1000000, 1000, 1, 5);
     }},
    {"words-10M",
     [](Out& out, Rng& rng) {
       Unique(out, rng, 10000000, 10000000, 1000, 1, 5);
     }},
    {"words-30M",
     [](Out& out, Rng& rng) {
       Unique(out, rng, 30000000, 30000000, 1000, 1, 5);
     }},
    // Sixteen puzzles of side 2,000 hold as many cells as one of side
    // 8,000, so the two rows move the same bytes and differ only in the size
    // of a grid.
    {"side-2000", [](Out& out, Rng& rng) { Grille(out, rng, 2000, 16); }},
    {"side-8000", [](Out& out, Rng& rng) { Grille(out, rng, 8000, 1); }},
    // The hostile rows: words chosen against the fixed hash of commit
    // 8411117, and words that a sorting compares furthest.
    {"colliding-words", [](Out& out, Rng&) { CollidingWords(out, 200000); }},
    {"shared-prefixes",
     [](Out& out, Rng& rng) { SharedPrefixes(out, rng, 100000, 1000); }},
    {"tiny-words-30M",
     [](Out& out, Rng& rng) { TinyWords(out, rng, 30000000); }},
    {"last-bytes-2M", [](Out& out, Rng& rng) { LastBytes(out, rng, 2000000); }},
};

}  // namespace

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : "";
  for (const Workload& workload : kWorkloads) {
    if (std::strcmp(name, workload.name) == 0) {
      Out out;
      Rng rng(20240601);
      workload.write(out, rng);
      out.Finish();
      return 0;
    }
  }
  std::fprintf(stderr, "usage: gen WORKLOAD, one of:");
  for (const Workload& workload : kWorkloads)
    std::fprintf(stderr, " %s", workload.name);
  std::fprintf(stderr, "\n");
  return 2;
}
