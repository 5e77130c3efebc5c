// grille, grille-trace and grille-ticker as built, run as child processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/run.h"

namespace {

using namespace std::string_literals;

struct Case {
  std::string input;
  std::string out;  // What grille writes.
};

size_t Lines(const std::string& out) {
  size_t lines = 0;
  for (char c : out) lines += c == '\n';
  return lines;
}

std::string Markers(size_t lines) {
  std::string out;
  for (size_t i = 0; i < lines; ++i) out += "linia\n";
  return out;
}

// Runs each case through grille, and through grille-trace, which must read
// the same puzzles and write one marker line for each.
void CheckBoth(const Case* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("input: " + c.input);
    RunResult grille = ::Run(GRILLE_PATH, c.input);
    EXPECT_EQ(grille.status, 0);
    EXPECT_EQ(grille.out, c.out);
    EXPECT_EQ(grille.err, "");
    RunResult trace = ::Run(GRILLE_TRACE_PATH, c.input);
    EXPECT_EQ(trace.status, 0);
    EXPECT_EQ(trace.out, Markers(Lines(c.out)));
    EXPECT_EQ(trace.err, "");
  }
}

TEST(Grille, Decodes) {
  const Case cases[] = {
      // Nothing but the end.
      {"0", ""},
      {"0\n", ""},
      {"-0", ""},
      // One cell: a hole shows it in all four positions, anything else never.
      {"1 O A 0", "AAAA\n"},
      {"1 . A 0", "\n"},
      // One hole, seen in each position in turn: as it lies, mirrored left to
      // right, a half turn, mirrored top to bottom.
      {"2\nO.\n..\nPQ\nRS\n0\n", "PQSR\n"},
      {"2\n.O\n..\nPQ\nRS\n0\n", "QPRS\n"},
      // On a side of 4, the hole at (0, 1) shows B, C, O, N when the card is
      // turned over; quarter turns would show B, H, O, I.
      {"4\n.O..\n....\n....\n....\nABCD\nEFGH\nIJKL\nMNOP\n0\n", "BCON\n"},
      // Each position is read over the text from left to right, whatever
      // order its holes have on the card.
      {"3\nOO.\n...\n...\nabc\ndef\nghi\n0\n", "abbchigh\n"},
      // A card of holes only shows the text four times over; a card without
      // the exact byte 'O' shows nothing.
      {"2 OO OO PQ RS 0", "PQRSPQRSPQRSPQRS\n"},
      {"2 o0 0\xcf PQ RS 0", "\n"},
      // One hole in each set of four cells that the positions exchange:
      // every cell shows exactly once.
      {"4\nO...\n...O\n..O.\n.O..\nABCD\nEFGH\nIJKL\nMNOP\n0\n",
       "AHKNDEJOCFIPBGLM\n"},
  };
  CheckBoth(cases, std::size(cases));
}

TEST(Grille, PuzzlesFollowOneAnother) {
  const Case cases[] = {
      // Lines in input order, an empty one among them.
      {"1 O A\n2 .. .. PQ RS\n2 O. .. PQ RS\n0\n", "AAAA\n\nPQSR\n"},
      // Nothing after the side 0 is read, not even bad tokens.
      {"1 O A 0 x -1 5000000000 3 O", "AAAA\n"},
      {"1 O A 0", "AAAA\n"},
      // A side may carry a sign and leading zeros.
      {"+1 O A 002 O. .. PQ RS 00", "AAAA\nPQSR\n"},
      // Small puzzles written as rows are taken whole from the input block
      // while enough of it follows them there, and any other layout one cell
      // at a time: in any mix, the lines are the same.
      {"1 O A\n2\nO.\n..\nPQ\nRS\n2\r\nO.\r\n..\r\nPQ\r\nRS\r\n"
       "2 O . . . P Q R S\n2 .O .. PQ RS\n0 and bytes that fill the block",
       "AAAA\nPQSR\nPQSR\nPQSR\nQPRS\n"},
  };
  CheckBoth(cases, std::size(cases));
}

TEST(Grille, WhitespaceCarriesNoMeaning) {
  const std::string expected = "BCON\n";
  const Case cases[] = {
      {"4\n.O..\n....\n....\n....\nABCD\nEFGH\nIJKL\nMNOP\n0\n", expected},
      {"4 . O . . . . . . . . . . . . . . A B C D E F G H I J K L M N O P 0",
       expected},
      {"4 .O.............. ABCDEFGHIJKLMNOP 0", expected},
      {"\r\n 4\t\v.O..\f....\r\n....\r\n....\r\nAB CD\nEF\tGH\nIJKL\n"
       "MNOP\r\n0",
       expected},
      {"4\v.O..\f....\r....\t.... ABCD\nEFGH\nIJKL\nMNOP\n0 and more bytes",
       expected},
  };
  CheckBoth(cases, std::size(cases));
}

TEST(Grille, WritesEveryByteAsRead) {
  // NUL, DEL and bytes from 0x80 up are cells like any other; in the mask
  // they are opaque.
  const Case cases[] = {
      {"2 OO O\0 \0\x7f \x80\xff 0"s,
       "\0\x7f\x80"s + "\0\x7f\xff"s + "\x7f\x80\xff"s + "\0\x80\xff\n"s},
      {"1 \xcf \xff 1 O \xcf 0"s, "\n\xcf\xcf\xcf\xcf\n"s},
  };
  CheckBoth(cases, std::size(cases));
}

struct BadCase {
  std::string input;
  std::string out;      // What grille writes before it stops.
  std::string message;  // After "<program>: ", with its line end.
};

// Bad input stops the run after the lines of every complete puzzle, with one
// line on standard error and status 1; grille-trace stops at the same place
// with the same message under its own name.
TEST(Grille, BadInputStopsWithOneLine) {
  const BadCase cases[] = {
      // The input ends where a side should be.
      {"", "", "line 1: expected the side of puzzle 1, found end of input\n"},
      {"1 O A", "AAAA\n",
       "line 1: expected the side of puzzle 2, found end of input\n"},
      {"1 O A\n2 O. .. PQ RS\n", "AAAA\nPQSR\n",
       "line 2: expected the side of puzzle 3, found end of input\n"},
      // The side is not an integer, or not one that fits.
      {"x", "", "line 1: expected the side of puzzle 1, found \"x\"\n"},
      {"1 O A\n\n2.5 O. .. PQ RS 0", "AAAA\n",
       "line 3: expected the side of puzzle 2, found \"2.5\"\n"},
      {"4.O..............ABCDEFGHIJKLMNOP\n0", "",
       "line 1: expected the side of puzzle 1, found \"4.O..............ABCDEF"
       "GHIJKLMNO\"...\n"},
      {"99999999999999999999 0", "",
       "line 1: expected the side of puzzle 1, found "
       "\"99999999999999999999\" (out of range)\n"},
      // A negative side.
      {"1 O A\n-1 O A 0", "AAAA\n",
       "line 2: expected a side of 0 or more for puzzle 2, found -1\n"},
      // A side whose grid could never be stored.
      {"3037000500 O", "",
       "line 1: expected a side of at most 3037000499 for puzzle 1, found "
       "3037000500 (side too large)\n"},
      {"1 O A\n5000000000\n0", "AAAA\n",
       "line 2: expected a side of at most 3037000499 for puzzle 2, found "
       "5000000000 (side too large)\n"},
      {"9223372036854775807", "",
       "line 1: expected a side of at most 3037000499 for puzzle 1, found "
       "9223372036854775807 (side too large)\n"},
      // A grid cut short: which grid of which puzzle, and how far it got.
      {"100000 O.O", "",
       "line 1: expected 10000000000 cells of the mask grid of puzzle 1, "
       "found end of input after 3\n"},
      {"3037000499\nO.O\n", "",
       "line 2: expected 9223372030926249001 cells of the mask grid of "
       "puzzle 1, found end of input after 3\n"},
      {"2\nO.\n.\n", "",
       "line 3: expected 4 cells of the mask grid of puzzle 1, found end of "
       "input after 3\n"},
      {"1 O", "",
       "line 1: expected 1 cell of the text grid of puzzle 1, found end of "
       "input after 0\n"},
      {"1 O A\n3\nO..\n...\n...\nabc\nd", "AAAA\n",
       "line 7: expected 9 cells of the text grid of puzzle 2, found end of "
       "input after 4\n"},
      // Lines are counted the same through puzzles taken whole.
      {"2\nO.\n..\nPQ\nRS\n1 O A\n\nx and more bytes after it", "PQSR\nAAAA\n",
       "line 8: expected the side of puzzle 3, found \"x\"\n"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE("input: " + c.input);
    RunResult grille = ::Run(GRILLE_PATH, c.input);
    EXPECT_EQ(grille.status, 1);
    EXPECT_EQ(grille.out, c.out);
    EXPECT_EQ(grille.err, "grille: " + c.message);
    RunResult trace = ::Run(GRILLE_TRACE_PATH, c.input);
    EXPECT_EQ(trace.status, 1);
    EXPECT_EQ(trace.out, Markers(Lines(c.out)));
    EXPECT_EQ(trace.err, "grille-trace: " + c.message);
  }
}

// Puzzles large enough that their text is decoded a row at a time, and
// ones kept whole for having too many holes, whole and cut short in their
// text: a card with holes down its first column shows the first column four
// times over, mirrored or not, and a card of holes only the whole text.
TEST(Grille, LargePuzzlesAsRowsOrWhole) {
  constexpr size_t n = 1024;
  std::string column, sparse, full, text;
  for (size_t r = 0; r < n; ++r) {
    const char letter = static_cast<char>('a' + r % 26);
    column += letter;
    sparse += 'O' + std::string(n - 1, '.') + '\n';
    full += std::string(n, 'O') + '\n';
    text += std::string(n, letter) + '\n';
  }
  const std::string side = std::to_string(n) + "\n";
  const std::string shown = column + column + column + column + "\n";
  std::string whole;
  for (size_t r = 0; r < n; ++r) whole += std::string(n, column[r]);
  const Case cases[] = {
      {side + sparse + text + "0\n", shown},
      {side + full + text + side + sparse + text + "0\n",
       whole + whole + whole + whole + "\n" + shown},
  };
  CheckBoth(cases, std::size(cases));
  const std::string cut = side + sparse + text.substr(0, 3 * (n + 1) + 5);
  const BadCase bad[] = {
      {side + full + text + cut, whole + whole + whole + whole + "\n",
       "line 3078: expected 1048576 cells of the text grid of puzzle 2, found "
       "end of input after 3077\n"},
      {cut, "",
       "line 1029: expected 1048576 cells of the text grid of puzzle 1, found "
       "end of input after 3077\n"},
  };
  for (const BadCase& c : bad) {
    RunResult grille = ::Run(GRILLE_PATH, c.input);
    EXPECT_EQ(grille.status, 1);
    EXPECT_TRUE(grille.out == c.out);
    EXPECT_EQ(grille.err, "grille: " + c.message);
    RunResult trace = ::Run(GRILLE_TRACE_PATH, c.input);
    EXPECT_EQ(trace.status, 1);
    EXPECT_EQ(trace.out, Markers(Lines(c.out)));
    EXPECT_EQ(trace.err, "grille-trace: " + c.message);
  }
}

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
    const std::string expected = Markers(10000);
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
