// The reader against a plain split of the same bytes: every word, integer
// and run of cells, and the line after every read, whether the bytes come
// from memory, through a pipe, or from a file, in blocks of a size the input
// picks.
#include <string>
#include <vector>

#include "fuzz/fuzz.h"

namespace {

struct Token {
  std::string text;
  int64_t line;
};

std::vector<Token> Split(std::string_view data) {
  std::vector<Token> tokens;
  int64_t line = 1;
  size_t i = 0;
  while (i < data.size()) {
    if (IsWhitespaceByte(data[i])) {
      line += data[i++] == '\n';
      continue;
    }
    size_t start = i;
    while (i < data.size() && !IsWhitespaceByte(data[i])) ++i;
    tokens.push_back({std::string(data.substr(start, i - start)), line});
  }
  return tokens;
}

// Reads every token with one of the three kinds of read, chosen by its
// place and `seed`: as a word, as an integer, or as a run of as many cells
// as it has bytes. Each must give the token and leave line() on its line.
void CheckReads(Reader& in, const std::vector<Token>& expected, size_t seed) {
  for (size_t k = 0; k < expected.size(); ++k) {
    const Token& token = expected[k];
    switch ((k + seed) % 3) {
      case 0: {
        std::string word;
        Check(in.AppendWord(&word), "a word was lost");
        Check(word == token.text, "a word came out changed");
        break;
      }
      case 1: {
        int64_t want = 0, got = 0;
        const bool valid = ParseInt(token.text, &want);
        Check(in.NextInt(&got) == valid, "an integer misjudged");
        if (valid) Check(got == want, "an integer misread");
        break;
      }
      default: {
        std::string cells(token.text.size() + 16, '\0');
        const size_t got =
            in.NextBytes(cells.data(), token.text.size(), cells.size());
        Check(got == token.text.size(), "cells lost");
        Check(cells.compare(0, got, token.text) == 0, "cells changed");
        break;
      }
    }
    Check(in.line() == token.line, "a read left the wrong line");
  }
  std::string extra;
  Check(!in.AppendWord(&extra), "a token after the end");
  Check(!in.failed(), "a read failed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  const std::vector<Token> expected = Split(data);

  for (size_t seed = 0; seed < 3; ++seed) {
    Reader whole(data);
    CheckReads(whole, expected, seed);
  }
  if (size > 0 && size <= PipedInput::kMost) {
    PipedInput piped(data);
    Reader blocks(piped.fd(), nullptr, static_cast<size_t>(bytes[0] % 7) + 1);
    CheckReads(blocks, expected, size);
  }
  if (size > 0) {
    InputFile file{std::string(data)};
    Reader from_file(file.fd(), nullptr,
                     static_cast<size_t>(bytes[size - 1] % 7) + 1);
    CheckReads(from_file, expected, size + 1);
  }

  // All the cells at once, and a read past them.
  std::string cells_expected;
  for (const Token& token : expected) cells_expected += token.text;
  std::string cells(cells_expected.size() + 1, '\0');
  Reader bytes_in(data);
  size_t got = bytes_in.NextBytes(cells.data(), cells.size());
  Check(got == cells_expected.size(), "cells lost or invented");
  Check(cells.compare(0, got, cells_expected) == 0, "cells changed");
  return 0;
}
