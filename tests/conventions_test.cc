// The conventions of a standard utility that the programs keep around their
// own work: where they leave the offset of a file they read, how they treat
// descriptors that whoever started them left in non-blocking mode, and the
// pipes they read through.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "common/reader.h"
#include "common/test_support.h"
#include "tests/run.h"

namespace {

// What is left to read in `fd` from its current offset.
std::string Rest(int fd) {
  std::string rest;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) rest.append(buf, n);
  return rest;
}

// Writes `input` into a new pipe, grown first to `capacity` bytes unless
// that is 0, closes its write end, and runs the program at `path` on it
// into `*r`; the read end is left in `*read_end`, for the caller to look at
// and close.
void RunOnPipe(const char* path, const std::string& input, int capacity,
               RunResult* r, int* read_end) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  *read_end = fds[0];
  if (capacity != 0) {
    ASSERT_GE(fcntl(fds[1], F_SETPIPE_SZ, capacity), capacity);
  }
  ASSERT_EQ(write(fds[1], input.data(), input.size()),
            static_cast<ssize_t>(input.size()));
  close(fds[1]);
  RunOptions options;
  options.input_fd = fds[0];
  *r = ::Run(path, "", options);
}

// A program that reads its end marker from a file leaves the file's offset
// just past the marker, wherever the marker falls in the blocks it read, so
// that `{ unique; cat; } < file` prints the rest of the file.
TEST(Conventions, AFileIsLeftJustPastTheEndMarker) {
  struct Case {
    const char* path;
    std::string input;
    std::string out;
    std::string rest;
  };
  const std::string words = Repeat("w ", 100000);
  const std::vector<Case> cases = {
      {UNIQUE_PATH, "1 1 x 0 0\n0 0\nrest of\nthe file\n", "x OK\n\n",
       "\nrest of\nthe file\n"},
      {UNIQUE_PATH, "1 1 x 0 0 0 0", "x OK\n\n", ""},
      {UNIQUE_PATH, "100000 0\n" + words + "0 0 after", "\n", " after"},
      {GRILLE_PATH, "1 O A\n0\nmore", "AAAA\n", "\nmore"},
      {GRILLE_TRACE_PATH, "1 O A\n0\nmore", "linia\n", "\nmore"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + ": " + c.input.substr(0, 40));
    InputFile file(c.input);
    RunOptions options;
    options.input_fd = file.fd();
    RunResult r = ::Run(c.path, "", options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(Rest(file.fd()), c.rest);
  }
}

// A pipe cannot go back: what a program read ahead of its end marker is
// gone, and the run succeeds all the same. The pipe holds the whole input
// before the program starts, so each read takes a whole block, and what is
// left in the pipe afterwards is exactly the input past the blocks read.
TEST(Conventions, APipeLosesWhatWasReadAheadAndNothingElse) {
  struct Case {
    const char* path;
    std::string input;
    std::string out;
  };
  const std::string tail = Repeat("more input ", 30000);
  const std::vector<Case> cases = {
      {UNIQUE_PATH, "1 1 x 0 0\n0 0\n" + tail, "x OK\n\n"},
      {GRILLE_PATH, "1 O A\n0\n" + tail, "AAAA\n"},
      {GRILLE_TRACE_PATH, "1 O A\n0\n" + tail, "linia\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_GT(c.input.size(), Reader::kDefaultBlockSize);
    RunResult r;
    int read_end = -1;
    RunOnPipe(c.path, c.input, 1 << 20, &r, &read_end);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Rest(read_end), c.input.substr(Reader::kDefaultBlockSize));
    close(read_end);
  }
}

#if defined(TOKENSIFT_HAVE_F_SETPIPE_SZ)
// A pipe of the default size that the input comes through is grown to hold
// two input blocks, so that a producer writes the next while the program
// works on one, instead of the two taking turns a few pages at a time.
TEST(Conventions, AnInputPipeIsGrownToTwoBlocks) {
  struct Case {
    const char* path;
    std::string input;
    std::string out;
  };
  const std::vector<Case> cases = {
      {UNIQUE_PATH, "1 1 x 0 0\n0 0\n", "x OK\n\n"},
      {GRILLE_PATH, "1 O A\n0\n", "AAAA\n"},
      {GRILLE_TRACE_PATH, "1 O A\n0\n", "linia\n"},
  };
  const int two_blocks = static_cast<int>(2 * Reader::kDefaultBlockSize);
  // A new pipe starts smaller, or the test would show nothing.
  int probe[2];
  ASSERT_EQ(pipe(probe), 0);
  const int fresh = fcntl(probe[0], F_GETPIPE_SZ);
  close(probe[0]);
  close(probe[1]);
  ASSERT_LT(fresh, two_blocks);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    RunResult r;
    int read_end = -1;
    RunOnPipe(c.path, c.input, 0, &r, &read_end);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_GE(fcntl(read_end, F_GETPIPE_SZ), two_blocks);
    close(read_end);
  }
}
#endif

// Descriptors left in non-blocking mode make a program wait for a slow
// peer, as blocking ones would, instead of failing when a pipe is full or
// empty for a moment.
TEST(Conventions, NonBlockingDescriptorsAreWaitedOn) {
  std::string words, line;
  for (int i = 0; i < 500; ++i) {
    words += "w" + std::to_string(i) + " ";
  }
  line = words + "OK\n";
  const std::string input =
      "500 400\n" + words + "\n" + Repeat("0 499\n", 400) + "0 0\n";
  RunOptions slow;
  slow.nonblocking = true;
  slow.pause_ms = 1;
  RunResult r = ::Run(UNIQUE_PATH, input, slow);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Repeat(line, 400) + "\n");
  EXPECT_EQ(r.err, "");

  RunResult grille =
      ::Run(GRILLE_PATH, Repeat("1 O A\n", 100000) + "0\n", slow);
  EXPECT_EQ(grille.status, 0) << grille.err;
  EXPECT_EQ(grille.out, Repeat("AAAA\n", 100000));

  // The ticker never ends by itself: the test stops reading after 1 MiB,
  // and SIGPIPE ends it, with no write error before.
  slow.read_limit = 1 << 20;
  RunResult ticker = ::Run(GRILLE_TICKER_PATH, "", slow);
  EXPECT_EQ(ticker.signal, SIGPIPE) << ticker.err;
  EXPECT_EQ(ticker.err, "");
  EXPECT_EQ(ticker.out.size(), size_t{1} << 20);
}

}  // namespace
