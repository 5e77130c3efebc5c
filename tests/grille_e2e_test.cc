// End-to-end tests of the built grille, grille-trace and grille-ticker: the
// shared table of runs (grille/grille_cases.h) through grille and
// grille-trace, each with its standard output, exit status and standard
// error, and what only a process shows: the examples as documented, a
// driver talking to grille over pipes, and the ticker's endless output and
// its write errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "grille/grille_cases.h"
#include "tests/run.h"

namespace {

using namespace std::string_literals;

// Runs each row through grille, and through grille-trace, which must read
// the same puzzles, write a marker line for each line of grille, and stop
// at the same place with the same message under its own name.
void Check(const std::vector<GrilleCase>& cases) {
  struct Program {
    const char* name;
    const char* path;
    bool trace;
  };
  const Program programs[] = {{"grille", GRILLE_PATH, false},
                              {"grille-trace", GRILLE_TRACE_PATH, true}};
  for (const GrilleCase& c : cases) {
    SCOPED_TRACE("input: " + c.input.substr(0, 200));
    for (const Program& program : programs) {
      SCOPED_TRACE(program.name);
      const std::string out = program.trace ? TraceOf(c.out) : c.out;
      RunResult r = ::Run(program.path, c.input);
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.status, c.ok ? 0 : 1);
      EXPECT_TRUE(r.out == out) << Compared(r.out, out);
      EXPECT_EQ(
          r.err,
          c.ok ? "" : std::string(program.name) + ": " + c.message + "\n");
    }
  }
}

TEST(Grille, Decodes) { Check(DecodeCases()); }
TEST(Grille, PuzzlesFollowOneAnother) { Check(PuzzleSeriesCases()); }
TEST(Grille, WhitespaceCarriesNoMeaning) { Check(CellSeparatorCases()); }
TEST(Grille, WritesEveryByteAsRead) { Check(CellByteCases()); }
TEST(Grille, BadInputStopsWithOneLine) { Check(BadPuzzleCases()); }
TEST(Grille, SidesClaimingMoreThanTheInputHoldsFailAtItsEnd) {
  Check(SideClaimCases());
}
TEST(Grille, LargePuzzlesAsRowsOrWhole) { Check(LargePuzzleCases()); }

std::string ReadExample(const std::string& name) {
  std::string source = __FILE__;
  std::string path =
      source.substr(0, source.rfind("/tests/")) + "/examples/" + name;
  std::ifstream file(path, std::ios::binary);
  std::stringstream data;
  data << file.rdbuf();
  EXPECT_TRUE(file.good()) << path;
  return data.str();
}

// The example card has one hole in each set of four cells that the turns
// over take to one another, so over the four positions it shows every cell
// of the text once: the line is a rearrangement of the text grid.
TEST(Grille, ExamplesDecodeAsDocumented) {
  const std::string card = ReadExample("grille.txt");
  RunResult r = ::Run(GRILLE_PATH, card);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "A_GRILLE_HIDES_ITS_WORDS;_TURN_THE_CARD_OVER_TO_READ_THEM_ALL."
            "XX\n");
  std::istringstream tokens(card);
  int side = 0;
  std::string row, text;
  tokens >> side;
  for (int i = 0; i < 2 * side && tokens >> row; ++i) {
    if (i >= side) text += row;
  }
  std::string shown = r.out.substr(0, r.out.size() - 1);
  std::sort(shown.begin(), shown.end());
  std::sort(text.begin(), text.end());
  EXPECT_EQ(side, 8);
  EXPECT_EQ(shown, text);

  r = ::Run(GRILLE_PATH, ReadExample("puzzles.txt"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "AAAA\nPQSR\nQPRS\nBCON\nTURNED_OVER_ONLY\n\n");
}

// A driver that sends one puzzle and waits gets its line before it sends the
// next.
TEST(Grille, AnswersEachPuzzleBeforeTheNextArrives) {
  Coprocess grille(GRILLE_PATH);
  ASSERT_TRUE(grille.Send("1 O A\n"));
  EXPECT_EQ(grille.ReadLine(10.0), "AAAA\n");
  ASSERT_TRUE(grille.Send("2\nO.\n..\nPQ\nRS\n"));
  EXPECT_EQ(grille.ReadLine(10.0), "PQSR\n");
  ASSERT_TRUE(grille.Send("0\n"));
  EXPECT_EQ(grille.Wait(), 0);
}

TEST(Ticker, WritesMarkerLinesUntilTheReaderLeaves) {
  for (bool close_stdin : {false, true}) {
    SCOPED_TRACE(close_stdin ? "stdin closed" : "stdin empty");
    const std::string expected = Repeat("linia\n", 10000);
    RunOptions options;
    options.read_limit = expected.size();
    options.close_stdin = close_stdin;
    options.timeout_seconds = 10;
    RunResult r = ::Run(GRILLE_TICKER_PATH, "", options);
    EXPECT_TRUE(r.out == expected);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, SIGPIPE);
    EXPECT_EQ(r.err, "");
  }
}

// Where SIGPIPE cannot end it, a dead output stops it at once with status 1.
TEST(Ticker, StopsOnAWriteError) {
  struct Fault {
    const char* name;
    RunOptions options;
    const char* message;
  };
  RunOptions gone, full, closed;
  gone.read_limit = 6000;
  gone.ignore_sigpipe = true;
  full.output = RunOptions::Output::kDevFull;
  closed.output = RunOptions::Output::kClosed;
  const Fault faults[] = {
      {"reader gone, SIGPIPE ignored", gone, "Broken pipe"},
      {"/dev/full", full, "No space left on device"},
      {"closed", closed, "Bad file descriptor"},
  };
  for (Fault f : faults) {
    SCOPED_TRACE(f.name);
    f.options.timeout_seconds = 10;
    RunResult r = ::Run(GRILLE_TICKER_PATH, "", f.options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "grille-ticker: write error: "s + f.message + "\n");
  }
}

}  // namespace
