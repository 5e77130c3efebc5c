// The shared table of runs (grille/grille_cases.h) in process: the work of
// grille and of grille-trace on each row, read at once from memory, and
// from a file in blocks of 61 bytes, which cut tokens, rows and puzzles
// anywhere.
#include "grille/grille.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/filter.h"
#include "common/reader.h"
#include "common/test_support.h"
#include "common/writer.h"
#include "grille/grille_cases.h"
#include "grille/grille_trace.h"

namespace {

struct Outcome {
  bool ok = false;
  std::string out;
  std::string err;
};

Outcome RunOn(FilterWork work, Reader& in) {
  Outcome result;
  Writer out(&result.out, 64);
  result.ok = work(in, out, &result.err);
  EXPECT_TRUE(out.Flush());
  return result;
}

// Runs each row through both programs' work, each way in: each must give
// the row's run, grille-trace with a marker line for each line of grille.
void Check(const std::vector<GrilleCase>& cases) {
  struct Program {
    const char* name;
    FilterWork work;
    bool trace;
  };
  const Program programs[] = {{"grille", RunGrille, false},
                              {"grille-trace", RunGrilleTrace, true}};
  for (const GrilleCase& c : cases) {
    SCOPED_TRACE("input: " + c.input.substr(0, 200));
    for (const Program& program : programs) {
      const std::string out = program.trace ? TraceOf(c.out) : c.out;
      InputFile file(c.input);
      Reader whole(c.input);
      Reader in_reads(file.fd(), nullptr, 61);
      for (Reader* in : {&whole, &in_reads}) {
        SCOPED_TRACE(std::string(program.name) +
                     (in == &whole ? ", read at once" : ", small reads"));
        const Outcome result = RunOn(program.work, *in);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_TRUE(result.out == out) << Compared(result.out, out);
        EXPECT_EQ(result.err, c.message);
      }
    }
  }
}

TEST(RunGrilleTest, Decodes) { Check(DecodeCases()); }
TEST(RunGrilleTest, PuzzlesFollowOneAnother) { Check(PuzzleSeriesCases()); }
TEST(RunGrilleTest, WhitespaceCarriesNoMeaning) { Check(CellSeparatorCases()); }
TEST(RunGrilleTest, WritesEveryByteAsRead) { Check(CellByteCases()); }
TEST(RunGrilleTest, BadInputStopsWithTheLineAndWhatWasExpected) {
  Check(BadPuzzleCases());
}
TEST(RunGrilleTest, SidesClaimingMoreThanTheInputHoldsFailAtItsEnd) {
  Check(SideClaimCases());
}
TEST(RunGrilleTest, LargePuzzlesAsRowsOrWhole) { Check(LargePuzzleCases()); }

}  // namespace
