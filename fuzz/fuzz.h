// Helpers shared by the fuzz targets.
//
// Each target runs a program's work in-process on the fuzzer's bytes and
// checks properties that any fault would break. Check() aborts with a
// message, which both libFuzzer and the replay driver report as a failure.
#ifndef FUZZ_FUZZ_H_
#define FUZZ_FUZZ_H_

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/filter.h"
#include "common/reader.h"
#include "common/test_support.h"
#include "common/writer.h"

inline void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

// Replaces every whitespace byte by the next one in a fixed cycle, which
// keeps every token and changes every separator.
inline std::string SwapWhitespace(std::string_view data) {
  static const char kNext[] = {'\t', '\n', '\v', '\f', '\r', ' '};
  static const char kOrder[] = " \t\n\v\f\r";
  std::string out(data);
  for (char& c : out) {
    for (int i = 0; i < 6; ++i) {
      if (c == kOrder[i]) {
        c = kNext[i];
        break;
      }
    }
  }
  return out;
}

// The tokens of `data` between the six whitespace bytes.
inline std::vector<std::string_view> Tokens(std::string_view data) {
  std::vector<std::string_view> tokens;
  size_t i = 0;
  while (i < data.size()) {
    while (i < data.size() && IsWhitespaceByte(data[i])) ++i;
    size_t start = i;
    while (i < data.size() && !IsWhitespaceByte(data[i])) ++i;
    if (i > start) tokens.push_back(data.substr(start, i - start));
  }
  return tokens;
}

// A plain parse of [+-]?[0-9]+ within int64_t, kept apart from the Reader's
// so that each checks the other.
inline bool ParseInt(std::string_view token, int64_t* value) {
  size_t i = 0;
  bool negative = false;
  if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
    negative = token[0] == '-';
    i = 1;
  }
  if (i == token.size()) return false;
  __int128 magnitude = 0;
  for (; i < token.size(); ++i) {
    if (token[i] < '0' || token[i] > '9') return false;
    magnitude = magnitude * 10 + (token[i] - '0');
    if (magnitude > (__int128{1} << 63)) return false;
  }
  __int128 signed_value = negative ? -magnitude : magnitude;
  if (signed_value > INT64_MAX) return false;
  *value = static_cast<int64_t>(signed_value);
  return true;
}

struct InProcessRun {
  bool ok;
  std::string out;
  std::string err;
};

inline InProcessRun RunInProcess(FilterWork work, std::string_view data) {
  InProcessRun run;
  Writer out(&run.out);
  Reader in(data, &out);
  run.ok = work(in, out, &run.err);
  Check(out.Flush(), "a write to memory failed");
  return run;
}

// A pipe holding `data`, for a Reader that must refill in small blocks. The
// whole input is written at once, so it must fit the pipe.
class PipedInput {
 public:
  static constexpr size_t kMost = 60000;

  explicit PipedInput(std::string_view data) {
    Check(data.size() <= kMost, "input too large for a pipe");
    Check(pipe(fds_) == 0, "no pipe");
    Check(write(fds_[1], data.data(), data.size()) ==
              static_cast<ssize_t>(data.size()),
          "short write to the pipe");
    close(fds_[1]);
  }
  ~PipedInput() { close(fds_[0]); }
  PipedInput(const PipedInput&) = delete;
  PipedInput& operator=(const PipedInput&) = delete;

  int fd() const { return fds_[0]; }

 private:
  int fds_[2];
};

// The same run with the input read through a pipe in blocks of `block`
// bytes, so that tokens and runs of cells are cut at every place a read
// can cut them.
inline InProcessRun RunPiped(FilterWork work, std::string_view data,
                             size_t block) {
  PipedInput piped(data);
  InProcessRun run;
  Writer out(&run.out);
  Reader in(piped.fd(), &out, block);
  run.ok = work(in, out, &run.err);
  Check(out.Flush(), "a write to memory failed");
  return run;
}

// The message with its "line N: " prefix taken off, for comparing runs whose
// line breaks differ.
inline std::string WithoutLine(const std::string& err) {
  if (err.rfind("line ", 0) != 0) return err;
  size_t colon = err.find(": ");
  return colon == std::string::npos ? err : err.substr(colon + 2);
}

// The properties every program's run keeps, checked on one input and on the
// same input with its separators swapped: the same verdict, output and
// message; whole lines only; one line of message on failure, none on success.
inline InProcessRun CheckRun(FilterWork work, std::string_view data) {
  InProcessRun run = RunInProcess(work, data);
  InProcessRun swapped = RunInProcess(work, SwapWhitespace(data));
  Check(run.ok == swapped.ok, "swapping whitespace changed the verdict");
  Check(run.out == swapped.out, "swapping whitespace changed the output");
  Check(WithoutLine(run.err) == WithoutLine(swapped.err),
        "swapping whitespace changed the message");
  Check(run.out.empty() || run.out.back() == '\n', "output ends mid-line");
  Check(run.ok == run.err.empty(), "a message without a failure or back");
  Check(run.err.find('\n') == std::string::npos, "a message of many lines");
  return run;
}

// CheckRun, and then that the run's verdict and output equal those of
// `reference`, a plain reading of the same format. Where `pipe_block` is not
// 0 the input is also read through a pipe in blocks of that size, which must
// give the same run, message included. Returns the run, for the target's
// further checks.
inline InProcessRun CheckAgainst(FilterWork work,
                                 InProcessRun (*reference)(std::string_view),
                                 std::string_view data, size_t pipe_block) {
  InProcessRun run = CheckRun(work, data);
  InProcessRun expected = reference(data);
  Check(run.ok == expected.ok, "the verdict on the input differs");
  Check(run.out == expected.out, "the output differs from the plain reading");
  if (pipe_block != 0 && data.size() <= PipedInput::kMost) {
    InProcessRun piped = RunPiped(work, data, pipe_block);
    Check(piped.ok == run.ok, "reading in blocks changed the verdict");
    Check(piped.out == run.out, "reading in blocks changed the output");
    Check(piped.err == run.err, "reading in blocks changed the message");
  }
  return run;
}

#endif  // FUZZ_FUZZ_H_
