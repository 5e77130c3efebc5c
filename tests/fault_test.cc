// Faults around the programs: output that cannot be written, readers that
// go away, input that claims more than it holds or stops short, and memory
// that must follow what a run holds rather than how long it runs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "grille/grille_cases.h"
#include "tests/run.h"
#include "unique/unique_cases.h"

namespace {

using Output = RunOptions::Output;

struct Program {
  const char* name;
  const char* path;
  // Input whose output is far larger than a pipe holds; empty for the
  // program that reads nothing.
  std::string input;
};

std::vector<Program> Programs() {
  std::string words;
  for (int i = 0; i < 2000; ++i) words += "w" + std::to_string(i) + " ";
  std::string side = "500\n";
  return {
      {"unique", UNIQUE_PATH,
       "2000 500\n" + words + "\n" + Repeat("0 1999\n", 500) + "0 0\n"},
      {"grille", GRILLE_PATH,
       side + std::string(250000, 'O') + std::string(250000, 'x') + "\n0\n"},
      {"grille-trace", GRILLE_TRACE_PATH, Repeat("1 O A\n", 200000) + "0\n"},
      {"grille-ticker", GRILLE_TICKER_PATH, ""},
  };
}

// Each way the output can fail, with what every program must then do: one
// diagnostic line and status 1, or death by SIGPIPE in silence.
TEST(Fault, WriteFailuresAreNeverSuccess) {
  struct Fault {
    const char* name;
    RunOptions options;
    int status;
    int signal;
    const char* diagnostic;  // After "<program>: "; empty for none.
  };
  RunOptions full, closed, gone, gone_ignored;
  full.output = Output::kDevFull;
  closed.output = Output::kClosed;
  gone.read_limit = 1000;
  gone_ignored.read_limit = 1000;
  gone_ignored.ignore_sigpipe = true;
  const Fault faults[] = {
      {"stdout is /dev/full", full, 1, 0,
       "write error: No space left on device\n"},
      {"stdout is closed", closed, 1, 0, "write error: Bad file descriptor\n"},
      {"reader leaves, SIGPIPE default", gone, -1, SIGPIPE, ""},
      {"reader leaves, SIGPIPE ignored", gone_ignored, 1, 0,
       "write error: Broken pipe\n"},
  };
  for (const Program& program : Programs()) {
    for (const Fault& fault : faults) {
      SCOPED_TRACE(std::string(program.name) + ", " + fault.name);
      RunOptions options = fault.options;
      options.timeout_seconds = 20;
      RunResult r = ::Run(program.path, program.input, options);
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.status, fault.status);
      EXPECT_EQ(r.signal, fault.signal);
      std::string diagnostic = *fault.diagnostic ? std::string(program.name) +
                                                       ": " + fault.diagnostic
                                                 : "";
      EXPECT_EQ(r.err, diagnostic);
    }
  }
}

// A header or side that promises more than the input holds must fail at
// once, in memory that follows what was read.
TEST(Fault, ClaimsBeyondTheInputFailPromptlyInLittleMemory) {
  struct Case {
    const char* path;
    std::string input;
    std::string diagnostic;
  };
  std::vector<Case> cases;
  for (const GrilleCase& c : SideClaimCases()) {
    cases.push_back({GRILLE_PATH, c.input, "grille: " + c.message + "\n"});
    cases.push_back(
        {GRILLE_TRACE_PATH, c.input, "grille-trace: " + c.message + "\n"});
  }
  for (const UniqueCase& c : ClaimCases()) {
    cases.push_back({UNIQUE_PATH, c.input, "unique: " + c.message + "\n"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    RunOptions options;
    options.timeout_seconds = 30;
    RunResult r = ::Run(c.path, c.input, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.diagnostic);
    EXPECT_LT(r.seconds, 10.0);
    EXPECT_LT(r.max_rss_kb, 200 * 1024);
  }
}

// Writes `times` copies of `piece` and then `end` to a file of its own, so
// that the test process never holds the input (see RunOptions::input_path).
// The file's name is new to each run, as test runs of other builds may use
// the same temporary folder at the same time.
class RepeatedInput {
 public:
  RepeatedInput(const std::string& piece, size_t times, const char* end)
      : path_(testing::TempDir() + "repeated_input_XXXXXX") {
    std::FILE* file = fdopen(mkstemp(path_.data()), "w");
    for (size_t i = 0; i < times; ++i) std::fputs(piece.c_str(), file);
    std::fputs(end, file);
    std::fclose(file);
  }
  ~RepeatedInput() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Memory must not grow with the number of test cases. The fewer of the two
// runs spans over 500 KB of input, more than the Reader holds of it at once,
// so that both runs hold its fixed parts whole and what differs between them
// is growth alone.
TEST(Fault, ManySmallTestCasesHoldNoMoreMemoryThanFew) {
#ifdef TOKENSIFT_SANITIZE
  GTEST_SKIP() << "the sanitizer's allocator holds freed memory in quarantine";
#endif
  struct Case {
    const char* path;
    const char* test_case;
    const char* terminator;
  };
  const Case cases[] = {
      {UNIQUE_PATH, "3 2 a b a 0 2 1 1\n", "0 0\n"},
      {GRILLE_PATH, "2 O. .. PQ RS\n", "0\n"},
      {GRILLE_TRACE_PATH, "2 O. .. PQ RS\n", "0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    long peak[2];
    const size_t counts[2] = {40000, 400000};
    for (int i = 0; i < 2; ++i) {
      RepeatedInput input(c.test_case, counts[i], c.terminator);
      RunOptions options;
      options.input_path = input.path();
      RunResult r = ::Run(c.path, "", options);
      ASSERT_EQ(r.status, 0) << r.err;
      peak[i] = r.max_rss_kb;
    }
    EXPECT_LE(peak[1], peak[0] + 512);
  }
}

TEST(Fault, HugeWordPassesThroughWhole) {
  std::string word(64 << 20, 'w');
  word[0] = 'a';
  word.back() = 'z';
  RunResult r = ::Run(UNIQUE_PATH, "1 1 " + word + " 0 0 0 0");
  ASSERT_EQ(r.status, 0) << r.err;
  // The sizes first, so that a short output is told in one line.
  ASSERT_EQ(r.out.size(), word.size() + 5);
  EXPECT_EQ(r.out, word + " OK\n\n");
}

// A valid input cut at each of its bytes. Every integer is one digit, so
// the output of a cut input is known: the lines of every piece whose last
// token was read whole. Each piece pairs its input with the output it
// completes.
struct Piece {
  std::string input;
  std::string output;
};

void CheckEveryCut(const char* path, const char* name,
                   const std::vector<Piece>& pieces) {
  std::string input;
  std::vector<std::pair<size_t, std::string>> done;  // (end of token, output)
  for (const Piece& piece : pieces) {
    size_t last = piece.input.find_last_not_of(" \n");
    done.emplace_back(input.size() + last + 1, piece.output);
    input += piece.input;
  }
  size_t terminated = done.back().first;
  for (size_t cut = 0; cut < terminated; ++cut) {
    SCOPED_TRACE("cut at byte " + std::to_string(cut));
    std::string expected;
    for (const auto& [end, output] : done) {
      if (end <= cut) expected += output;
    }
    RunResult r = ::Run(path, input.substr(0, cut));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err.rfind(std::string(name) + ": line ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

TEST(Fault, InputCutShortGivesTheLinesReadSoFar) {
  CheckEveryCut(UNIQUE_PATH, "unique",
                {{"3 2\n", ""},
                 {"red green red\n", ""},
                 {"0 2\n", "red green red red\n"},
                 {"1 2\n", "green red OK\n\n"},
                 {"1 1 solo 0 0\n", "solo OK\n\n"},
                 {"0 0\n", ""}});
  std::vector<Piece> puzzles = {{"2\nO.\n..\n", ""},
                                {"PQ\nRS\n", "PQSR\n"},
                                {"1 o z\n", "\n"},
                                {"0\n", ""}};
  CheckEveryCut(GRILLE_PATH, "grille", puzzles);
  for (Piece& piece : puzzles) {
    if (!piece.output.empty()) piece.output = "linia\n";
  }
  CheckEveryCut(GRILLE_TRACE_PATH, "grille-trace", puzzles);
}

}  // namespace
