#include "common/reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/test_support.h"

namespace {

using namespace std::string_literals;

// Reads every token as a word, one line per word with the line it began on.
std::string Words(Reader& in) {
  std::string out, word;
  while (in.AppendWord(&word)) {
    out += std::to_string(in.line()) + ":" + word + "\n";
    word.clear();
  }
  return out;
}

TEST(ReaderInt, Boundaries) {
  struct Case {
    const char* input;
    bool ok;
    int64_t value;        // When ok.
    const char* message;  // When not ok.
  };
  const Case cases[] = {
      {"9223372036854775807", true, INT64_MAX, ""},
      {"-9223372036854775808", true, INT64_MIN, ""},
      {"9223372036854775808", false, 0,
       "line 1: expected n, found \"9223372036854775808\" (out of range)"},
      {"-9223372036854775809", false, 0,
       "line 1: expected n, found \"-9223372036854775809\" (out of range)"},
      {"99999999999999999999999", false, 0,
       "line 1: expected n, found \"99999999999999999999999\" (out of range)"},
      {"99999999999999999999x", false, 0,
       "line 1: expected n, found \"99999999999999999999x\""},
      {"+", false, 0, "line 1: expected n, found \"+\""},
      {"-", false, 0, "line 1: expected n, found \"-\""},
      {"--1", false, 0, "line 1: expected n, found \"--1\""},
      {"1-", false, 0, "line 1: expected n, found \"1-\""},
      {"1.5", false, 0, "line 1: expected n, found \"1.5\""},
      {"0x10", false, 0, "line 1: expected n, found \"0x10\""},
      {"12abc", false, 0, "line 1: expected n, found \"12abc\""},
      {"+17", true, 17, ""},
      {"-0", true, 0, ""},
      {"007", true, 7, ""},
      {"-0000000000000000000000000009223372036854775808", true, INT64_MIN, ""},
      {"", false, 0, "line 1: expected n, found end of input"},
      {" \n\t ", false, 0, "line 2: expected n, found end of input"},
      {"\n\n5", true, 5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Reader in{std::string_view(c.input)};
    int64_t value = -12345;
    ASSERT_EQ(in.NextInt(&value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    } else {
      EXPECT_EQ(in.Unexpected("n"), c.message);
    }
  }
}

// A short integer that ends inside the block takes a quicker path than one
// at the end of the input; both must give the same value or message, and
// leave the reader at the same place.
TEST(ReaderInt, TokensInsideTheBlockReadAsAtTheEnd) {
  const char* tokens[] = {"0",
                          "-0",
                          "+17",
                          "007",
                          "-5",
                          "999999999999999999",
                          "-999999999999999999",
                          "1000000000000000000",
                          "9223372036854775807",
                          "-9223372036854775808",
                          "9223372036854775808",
                          "-",
                          "+",
                          "--1",
                          "1-",
                          "12abc",
                          "1.5"};
  for (const char* token : tokens) {
    SCOPED_TRACE(token);
    Reader at_end{std::string_view(token)};
    std::string padded = std::string(token) + " \n9";
    Reader inside{std::string_view(padded)};
    int64_t expected = -1, value = -2;
    bool ok = at_end.NextInt(&expected);
    ASSERT_EQ(inside.NextInt(&value), ok);
    if (ok) {
      EXPECT_EQ(value, expected);
    } else {
      EXPECT_EQ(inside.Unexpected("n"), at_end.Unexpected("n"));
    }
    ASSERT_TRUE(inside.NextInt(&value));
    EXPECT_EQ(value, 9);
    EXPECT_EQ(inside.line(), 2);
  }
}

TEST(ReaderInt, BadTokenIsConsumedAndShownShortAndEscaped) {
  std::string input = "x\x01\"\\" + std::string(40, 'y') + " 5";
  Reader in{std::string_view(input)};
  int64_t value;
  EXPECT_FALSE(in.NextInt(&value));
  EXPECT_EQ(in.Unexpected("n"),
            "line 1: expected n, found "
            "\"x\\x01\\\"\\\\yyyyyyyyyyyyyyyyyyyyyyyyyyyy\"...");
  ASSERT_TRUE(in.NextInt(&value));
  EXPECT_EQ(value, 5);
}

TEST(ReaderWord, EveryByteButTheSixWhitespacesBelongsToAWord) {
  std::string input = "a\0b\x80\xff c\td\ne\vf\fg\rh"s;
  Reader in{std::string_view(input)};
  EXPECT_EQ(Words(in), "1:a\0b\x80\xff\n1:c\n1:d\n2:e\n2:f\n2:g\n2:h\n"s);
}

TEST(ReaderWord, AppendsAndLeavesTheBufferAloneAtTheEnd) {
  Reader in{std::string_view("ab  cd ")};
  std::string buf = "x";
  ASSERT_TRUE(in.AppendWord(&buf));
  ASSERT_TRUE(in.AppendWord(&buf));
  EXPECT_EQ(buf, "xabcd");
  EXPECT_FALSE(in.AppendWord(&buf));
  EXPECT_EQ(buf, "xabcd");
  EXPECT_EQ(in.Unexpected("w"), "line 1: expected w, found end of input");
}

TEST(ReaderLines, CrlfCountsOnceAndTheEndBelongsToTheLastLine) {
  Reader in{std::string_view("1\r\n2 \r\n\r\n3\r\n")};
  int64_t v;
  std::vector<int64_t> lines;
  while (in.NextInt(&v)) lines.push_back(in.line());
  EXPECT_EQ(lines, (std::vector<int64_t>{1, 2, 4}));
  EXPECT_EQ(in.Unexpected("n"), "line 4: expected n, found end of input");
}

// Every token must come out whole however the blocks cut it, so the same
// input is read with every small block size and compared with one read from
// memory.
TEST(ReaderBlocks, TokensSplitAcrossBlocksComeOutWhole) {
  std::string input =
      "12 -9223372036854775808 word\r\nlonger_word \n\n"
      "  x 007 +3\tABCDEFGHIJ\n9223372036854775807";
  Reader whole{std::string_view(input)};
  std::string expected = Words(whole);
  for (size_t block = 1; block <= 9; ++block) {
    SCOPED_TRACE("block " + std::to_string(block));
    InputFile file(input);
    Reader in(file.fd(), nullptr, block);
    EXPECT_EQ(Words(in), expected);
  }
  for (size_t block = 1; block <= 5; ++block) {
    InputFile file("-9223372036854775808 00042 +7");
    Reader in(file.fd(), nullptr, block);
    int64_t a, b, c;
    ASSERT_TRUE(in.NextInt(&a) && in.NextInt(&b) && in.NextInt(&c));
    EXPECT_EQ(a, INT64_MIN);
    EXPECT_EQ(b, 42);
    EXPECT_EQ(c, 7);
  }
}

TEST(ReaderBytes, SkipsWhitespaceWhereverItStands) {
  const char* forms[] = {"ab\ncd\nef", "a b c d e f", " a\tb\r\nc\vd\fe  f ",
                         "abcdef"};
  for (const char* form : forms) {
    for (size_t block = 1; block <= 4; ++block) {
      SCOPED_TRACE(std::string(form) + " block " + std::to_string(block));
      InputFile file(std::string(form) + " gh");
      Reader in(file.fd(), nullptr, block);
      char cells[6];
      ASSERT_EQ(in.NextBytes(cells, 6), 6u);
      EXPECT_EQ(std::string(cells, 6), "abcdef");
      char c;
      ASSERT_EQ(in.NextBytes(&c, 1), 1u);
      EXPECT_EQ(c, 'g');
    }
  }
}

TEST(ReaderBytes, ShortAtTheEndOfInput) {
  Reader in{std::string_view("ab\nc\n")};
  char cells[9];
  EXPECT_EQ(in.NextBytes(cells, 9), 3u);
  EXPECT_EQ(in.Unexpected("9 cells"),
            "line 2: expected 9 cells, found end of input");
}

TEST(ReaderTie, FlushesTheWriterBeforeEachRead) {
  std::string sink;
  Writer out(&sink);
  InputFile file("1 2");
  Reader in(file.fd(), &out, 2);
  out.Write("before");
  int64_t v;
  ASSERT_TRUE(in.NextInt(&v));
  EXPECT_EQ(sink, "before");
  out.Write(" after");
  ASSERT_TRUE(in.NextInt(&v));
  EXPECT_EQ(sink, "before after");
}

// A regular file never makes the program wait, so before each of its reads
// the Writer's deferred bytes go out a block's worth at a time; a pipe may,
// so before each read everything goes out.
TEST(ReaderTie, DeferredOutputDrainsABlockAtATimeBeforeReadsOfAFile) {
  const std::string input = "1 2 3 4 5 6";
  std::string sink;
  Writer out(&sink);
  InputFile file(input);
  Reader in(file.fd(), &out, 4);
  out.Defer("0123456789", 10);
  out.Put('!');
  int64_t v;
  ASSERT_TRUE(in.NextInt(&v));
  EXPECT_EQ(sink, "0123");
  ASSERT_TRUE(in.NextInt(&v));
  ASSERT_TRUE(in.NextInt(&v));
  EXPECT_EQ(sink, "01234567");
  while (in.NextInt(&v)) {
  }
  EXPECT_EQ(sink, "0123456789!");

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], input.data(), input.size()),
            static_cast<ssize_t>(input.size()));
  close(fds[1]);
  sink.clear();
  Reader from_pipe(fds[0], &out, 4);
  out.Defer("0123456789", 10);
  out.Put('!');
  ASSERT_TRUE(from_pipe.NextInt(&v));
  EXPECT_EQ(sink, "0123456789!");
  close(fds[0]);
}

TEST(ReaderErrors, ReadAndTiedWriteFailuresAreReported) {
  int dir = open("/", O_RDONLY | O_DIRECTORY);
  Reader from_dir(dir, nullptr);
  int64_t v;
  EXPECT_FALSE(from_dir.NextInt(&v));
  EXPECT_TRUE(from_dir.failed());
  EXPECT_EQ(from_dir.Unexpected("n"), "read error: Is a directory");
  close(dir);

  int full = open("/dev/full", O_WRONLY);
  Writer out(full);
  out.Write("x");
  InputFile file("1");
  Reader in(file.fd(), &out);
  EXPECT_FALSE(in.NextInt(&v));
  EXPECT_EQ(in.Unexpected("n"), "write error: No space left on device");
  close(full);
}

// Buffered() shows what has been read and not taken, never more; bytes
// taken with Consume() leave the Reader, its line numbers included, as
// reading their tokens would have.
TEST(ReaderBuffered, ConsumeLeavesTheReaderAsReadingWould) {
  InputFile file("ab\ncd\nef gh\n");
  Reader in(file.fd(), nullptr, 8);
  EXPECT_EQ(in.Buffered(), "");
  std::string word;
  ASSERT_TRUE(in.AppendWord(&word));
  EXPECT_EQ(in.Buffered(), "\ncd\nef");
  in.Consume(3);
  EXPECT_EQ(in.line(), 2);
  EXPECT_EQ(in.Buffered(), "\nef");
  word.clear();
  ASSERT_TRUE(in.AppendWord(&word));
  EXPECT_EQ(word, "ef");
  EXPECT_EQ(in.line(), 3);
  EXPECT_EQ(in.Buffered(), " gh\n");
  in.Consume(3);
  int64_t v;
  EXPECT_FALSE(in.NextInt(&v));
  EXPECT_EQ(in.Unexpected("n"), "line 3: expected n, found end of input");
}

// A record's line is where its first token stands, also when the block it
// stood in has been let go by the time the record turns out wrong, and a
// line is the same whatever the blocks; lines count line feeds only.
TEST(ReaderLines, ARecordIsReportedWhereItStarts) {
  const std::string input = "7\n\n8 9\r\n\n10\n11 12";
  for (size_t block : {size_t{1}, size_t{2}, size_t{3}, size_t{64}}) {
    SCOPED_TRACE("block " + std::to_string(block));
    InputFile file(input);
    Reader in(file.fd(), nullptr, block);
    std::vector<std::pair<int64_t, int64_t>> lines;  // (record, last token)
    int64_t first, second;
    while (in.NextInt(&first)) {
      in.MarkRecord();
      ASSERT_TRUE(in.NextInt(&second));
      lines.emplace_back(in.record_line(), in.line());
    }
    const std::vector<std::pair<int64_t, int64_t>> expected = {
        {1, 3}, {3, 5}, {6, 6}};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(in.Unexpected("n"), "line 6: expected n, found end of input");
  }
}

// A regular file is taken from the offset its descriptor has, and the
// offset is left just past what was consumed, with another file read at the
// same time.
TEST(ReaderFiles, StartAtTheOffsetAndGiveBackWhatWasNotTaken) {
  // More than a page before the tokens, and not a whole number of pages.
  const std::string skipped(5000, 'x');
  InputFile file(skipped + "\n1 2\n3 rest");
  InputFile other("4 5 6");
  ASSERT_EQ(lseek(file.fd(), 5000, SEEK_SET), 5000);
  Reader in(file.fd(), nullptr, 4);
  Reader beside(other.fd(), nullptr, 4);
  int64_t v[6];
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(in.NextInt(&v[2 * i]));
    ASSERT_TRUE(beside.NextInt(&v[2 * i + 1]));
  }
  EXPECT_EQ(std::vector<int64_t>(v, v + 6),
            std::vector<int64_t>({1, 4, 2, 5, 3, 6}));
  EXPECT_EQ(in.line(), 3);
  in.GiveBackUnused();
  EXPECT_EQ(lseek(file.fd(), 0, SEEK_CUR), 5000 + 6);
}

// Whatever happens to a file while it is read, the tokens are those of the
// bytes that each read(2) returned: the first block as the file held it, and
// the rest as the file holds it after the change, from the offset the first
// block ended at. Nothing else reaches them, no byte the file never held
// (such as the NUL bytes of a page cut off under a mapping), so that a
// program's output is a true prefix of its input's and a cut shows as the
// end of the input, where the message says so.
TEST(ReaderFiles, AFileChangedWhileItIsReadReadsAsReadReturnedIt) {
  constexpr size_t kBlock = 64;
  std::string original;
  for (int i = 0; original.size() < 16 * kBlock; ++i) {
    original += "w" + std::to_string(1000 + i) + (i % 7 == 6 ? "\n" : " ");
  }
  const std::string other = Repeat("other\n", 100);
  struct Change {
    const char* name;
    // Changes the file; returns what it holds after the change.
    std::string (*apply)(int fd, const std::string& original,
                         const std::string& other);
  };
  const Change changes[] = {
      {"cut inside the block already read",
       [](int fd, const std::string& original, const std::string&) {
         EXPECT_EQ(ftruncate(fd, kBlock / 2), 0);
         return original.substr(0, kBlock / 2);
       }},
      {"cut past the block already read, inside a word",
       [](int fd, const std::string& original, const std::string&) {
         EXPECT_EQ(ftruncate(fd, 5 * kBlock + 3), 0);
         return original.substr(0, 5 * kBlock + 3);
       }},
      {"cut to nothing and put back, as cp does",
       [](int fd, const std::string& original, const std::string&) {
         EXPECT_EQ(ftruncate(fd, 0), 0);
         EXPECT_EQ(pwrite(fd, original.data(), original.size(), 0),
                   static_cast<ssize_t>(original.size()));
         return original;
       }},
      {"cut to nothing and other bytes written",
       [](int fd, const std::string&, const std::string& other) {
         EXPECT_EQ(ftruncate(fd, 0), 0);
         EXPECT_EQ(pwrite(fd, other.data(), other.size(), 0),
                   static_cast<ssize_t>(other.size()));
         return other;
       }},
      {"grown",
       [](int fd, const std::string& original, const std::string& other) {
         EXPECT_EQ(pwrite(fd, other.data(), other.size(), original.size()),
                   static_cast<ssize_t>(other.size()));
         return original + other;
       }},
      {"overwritten in place",
       [](int fd, const std::string& original, const std::string& other) {
         std::string now = original;
         now.replace(3 * kBlock, other.size(), other);
         EXPECT_EQ(pwrite(fd, other.data(), other.size(), 3 * kBlock),
                   static_cast<ssize_t>(other.size()));
         return now;
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    InputFile file(original);
    Reader in(file.fd(), nullptr, kBlock);
    std::string first;
    ASSERT_TRUE(in.AppendWord(&first));
    const std::string now = change.apply(file.fd(), original, other);
    // What the reads return: the first block as it was, then the file as it
    // is now from there on.
    std::string returned = original.substr(0, kBlock);
    if (now.size() > kBlock) returned += now.substr(kBlock);
    Reader expected_in{std::string_view(returned)};
    const std::string expected = Words(expected_in);
    const std::string got = "1:" + first + "\n" + Words(in);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(got.find('\0'), std::string::npos);
    EXPECT_EQ(in.Unexpected("a word"), expected_in.Unexpected("a word"));
    EXPECT_FALSE(in.failed());
  }
}

// Between two blocks a file may shrink or grow: each block ends where the
// file ends then, as read(2) would have it.
TEST(ReaderFiles, AFileThatShrinksOrGrowsBetweenBlocksReadsAsItIsThen) {
  std::vector<int64_t> values;
  int64_t v;
  InputFile shrinking("11 22 33 44 55");
  Reader in(shrinking.fd(), nullptr, 3);
  ASSERT_TRUE(in.NextInt(&v));
  ASSERT_EQ(ftruncate(shrinking.fd(), 8), 0);
  while (in.NextInt(&v)) values.push_back(v);
  EXPECT_EQ(values, std::vector<int64_t>({22, 33}));
  EXPECT_EQ(in.Unexpected("n"), "line 1: expected n, found end of input");

  values.clear();
  InputFile growing("1 2");
  Reader more(growing.fd(), nullptr, 2);
  ASSERT_TRUE(more.NextInt(&v));
  ASSERT_EQ(pwrite(growing.fd(), " 3\n4", 4, 3), 4);
  while (more.NextInt(&v)) values.push_back(v);
  EXPECT_EQ(values, std::vector<int64_t>({2, 3, 4}));
  EXPECT_EQ(more.Unexpected("n"), "line 2: expected n, found end of input");
}

// A file takes no more of the address space than its block, however long it
// is, so that a program under a limit on its address space keeps the rest
// for its own memory, as it would reading a pipe.
TEST(ReaderFilesDeathTest, AFileLeavesTheAddressSpaceToTheProgram) {
  SKIP_WITHOUT_ADDRESS_CAP();
  EXPECT_EXIT(
      {
        InputFile file("1 2 3");
        if (ftruncate(file.fd(), 200 << 20) != 0) std::_Exit(4);
        CapAddressSpace(256 << 20);
        Reader in(file.fd(), nullptr);
        int64_t v;
        if (!in.NextInt(&v)) std::_Exit(5);
        void* const room = mmap(nullptr, 128 << 20, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        std::_Exit(room != MAP_FAILED ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
