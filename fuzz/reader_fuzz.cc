// The reader against a plain split of the same bytes: every word and its
// line, the integers, the cells, whatever the block size.
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz/fuzz.h"

namespace {

struct Token {
  std::string text;
  int64_t line;
};

std::vector<Token> ReadWords(Reader& in) {
  std::vector<Token> words;
  std::string word;
  while (in.AppendWord(&word)) {
    words.push_back({word, in.line()});
    word.clear();
  }
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view data(reinterpret_cast<const char*>(bytes), size);

  std::vector<Token> expected;
  int64_t line = 1;
  size_t i = 0;
  while (i < size) {
    if (IsSpaceByte(data[i])) {
      line += data[i++] == '\n';
      continue;
    }
    size_t start = i;
    while (i < size && !IsSpaceByte(data[i])) ++i;
    expected.push_back({std::string(data.substr(start, i - start)), line});
  }

  Reader whole(data);
  std::vector<Token> words = ReadWords(whole);
  Check(words.size() == expected.size(), "a word was lost or split");
  for (size_t k = 0; k < words.size(); ++k) {
    Check(words[k].text == expected[k].text, "a word came out changed");
    Check(words[k].line == expected[k].line, "a word got the wrong line");
  }

  // Through a pipe, in blocks of a size the input picks, the words must be
  // the same.
  if (size > 0 && size <= 60000) {
    int fds[2];
    Check(pipe(fds) == 0, "no pipe");
    Check(write(fds[1], data.data(), size) == static_cast<ssize_t>(size),
          "short write to the pipe");
    close(fds[1]);
    Reader blocks(fds[0], nullptr, static_cast<size_t>(bytes[0] % 7) + 1);
    std::vector<Token> piped = ReadWords(blocks);
    close(fds[0]);
    Check(piped.size() == expected.size(), "blocks lost or split a word");
    for (size_t k = 0; k < piped.size(); ++k) {
      Check(piped[k].text == expected[k].text, "blocks changed a word");
      Check(piped[k].line == expected[k].line, "blocks changed a line");
    }
  }

  Reader ints(data);
  for (const Token& token : expected) {
    int64_t want = 0, got = 0;
    bool valid = ParseInt(token.text, &want);
    Check(ints.NextInt(&got) == valid, "an integer misjudged");
    if (valid) Check(got == want, "an integer misread");
  }
  int64_t extra;
  Check(!ints.NextInt(&extra), "an integer after the end");

  std::string cells_expected;
  for (const Token& token : expected) cells_expected += token.text;
  std::string cells(cells_expected.size() + 1, '\0');
  Reader bytes_in(data);
  size_t got = bytes_in.NextBytes(cells.data(), cells.size());
  Check(got == cells_expected.size(), "cells lost or invented");
  Check(cells.compare(0, got, cells_expected) == 0, "cells changed");
  return 0;
}
