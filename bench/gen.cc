// Writes one benchmark input to standard output. The workload is named by the
// first argument: long-ranges, short-queries, big-puzzles or many-puzzles.
// The pseudo-random source is a fixed-seed splitmix64 reduced by modulo, so
// the same binary writes the same bytes on every machine and standard
// library.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

class Out {
 public:
  ~Out() { Flush(); }
  void Put(char c) {
    buf_.push_back(c);
    if (buf_.size() >= kChunk) Flush();
  }
  void Write(const std::string& s) {
    buf_ += s;
    if (buf_.size() >= kChunk) Flush();
  }
  void Int(int64_t v) { Write(std::to_string(v)); }
  void Flush() {
    if (!buf_.empty() &&
        std::fwrite(buf_.data(), 1, buf_.size(), stdout) != buf_.size()) {
      std::perror("gen: write error");
      std::exit(1);
    }
    buf_.clear();
  }

 private:
  static constexpr size_t kChunk = size_t{1} << 20;
  std::string buf_;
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

std::vector<std::string> Vocabulary(size_t size) {
  std::vector<std::string> vocabulary;
  vocabulary.reserve(size);
  char word[16];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(word, sizeof word, "w%08x",
                  Scramble(static_cast<uint32_t>(i)));
    vocabulary.emplace_back(word);
  }
  return vocabulary;
}

// One test case: `words` words drawn from a vocabulary of `vocabulary_size`,
// then `queries` valid ranges of `min_len` to `max_len` words, then "0 0".
void Unique(Out& out, Rng& rng, int64_t words, size_t vocabulary_size,
            int64_t queries, int64_t min_len, int64_t max_len) {
  const std::vector<std::string> vocabulary = Vocabulary(vocabulary_size);
  out.Int(words);
  out.Put(' ');
  out.Int(queries);
  out.Put('\n');
  for (int64_t i = 0; i < words; ++i) {
    out.Write(vocabulary[rng.Next() % vocabulary.size()]);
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

// `puzzles` puzzles of side `side`, each grid written as `side` lines of
// `side` cells; about one mask cell in five is a hole. Then the side 0.
void Grille(Out& out, Rng& rng, int64_t side, int64_t puzzles) {
  for (int64_t p = 0; p < puzzles; ++p) {
    out.Int(side);
    out.Put('\n');
    for (int64_t r = 0; r < side; ++r) {
      for (int64_t c = 0; c < side; ++c)
        out.Put(rng.Next() % 5 == 0 ? 'O' : '.');
      out.Put('\n');
    }
    for (int64_t r = 0; r < side; ++r) {
      for (int64_t c = 0; c < side; ++c)
        out.Put(static_cast<char>('a' + rng.Next() % 26));
      out.Put('\n');
    }
  }
  out.Write("0\n");
}

}  // namespace

int main(int argc, char** argv) {
  const char* workload = argc > 1 ? argv[1] : "";
  Out out;
  Rng rng(20240601);
  if (std::strcmp(workload, "long-ranges") == 0) {
    Unique(out, rng, 100000, 50000, 10000, 900, 1100);
  } else if (std::strcmp(workload, "short-queries") == 0) {
    Unique(out, rng, 50000, 50000, 1000000, 1, 5);
  } else if (std::strcmp(workload, "big-puzzles") == 0) {
    Grille(out, rng, 3000, 4);
  } else if (std::strcmp(workload, "many-puzzles") == 0) {
    Grille(out, rng, 6, 300000);
  } else {
    std::fprintf(
        stderr,
        "usage: gen long-ranges|short-queries|big-puzzles|many-puzzles\n");
    return 2;
  }
  return 0;
}
