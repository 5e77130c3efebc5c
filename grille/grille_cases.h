// The table of runs of `grille` and `grille-trace` that both of their test
// runners check: the in-process one (grille/grille_test.cc), which runs
// RunGrille and RunGrilleTrace on each row, read at once and through small
// reads, and the end-to-end one (tests/grille_e2e_test.cc), against the
// built programs. One table keeps the two from drifting apart;
// tests/fault_test.cc takes its claims from it too.
//
// Each row is an input, the standard output that grille gives, and whether
// the run succeeds; a failed run's row also holds its message as RunGrille
// gives it, without the program's name. grille-trace reads the same puzzles
// and stops at the same place with the same message, writing the marker
// line for each line that grille writes (TraceOf). The end-to-end runner
// expects exit status 0, or 1 with "<program>: <message>\n" on standard
// error. The rows are grouped by the behaviour they pin, one group to a
// function.
#ifndef GRILLE_GRILLE_CASES_H_
#define GRILLE_GRILLE_CASES_H_

#include <string>
#include <vector>

struct GrilleCase {
  std::string input;
  std::string out;  // What grille writes.
  bool ok = true;
  std::string message;  // Empty when the run succeeds.
};

// What grille-trace writes where grille writes `out`: the marker line for
// each of its lines.
std::string TraceOf(const std::string& out);

// A card shows what lies under its holes ('O', that byte alone) in each of
// its four positions in turn: as it lies, mirrored left to right, a half
// turn, mirrored top to bottom; each position read over the text from left
// to right. Input of nothing but the end writes nothing.
const std::vector<GrilleCase>& DecodeCases();

// Puzzles follow one another, a line each, to the side 0, after which
// nothing is read; a side may carry a sign and leading zeros, and puzzles
// laid out as rows mix with any other layout.
const std::vector<GrilleCase>& PuzzleSeriesCases();

// Whitespace between cells carries no meaning: any of the six bytes, any
// number of them, or none.
const std::vector<GrilleCase>& CellSeparatorCases();

// Every other byte is a cell and is written as read: NUL, DEL and bytes
// from 0x80 up; in the card they are opaque.
const std::vector<GrilleCase>& CellByteCases();

// Bad input stops the run after the lines of every complete puzzle, with a
// message that gives the line and what was expected there.
const std::vector<GrilleCase>& BadPuzzleCases();

// Sides that claim more cells than the input holds fail at the end of the
// input, in memory that follows what was read.
const std::vector<GrilleCase>& SideClaimCases();

// Puzzles large enough that their text is decoded a row at a time, and
// ones kept whole for having too many holes, whole and cut short in their
// text.
const std::vector<GrilleCase>& LargePuzzleCases();

#endif  // GRILLE_GRILLE_CASES_H_
