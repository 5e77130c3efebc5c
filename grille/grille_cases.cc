#include "grille/grille_cases.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "grille/marker.h"

namespace {

using namespace std::string_literals;

// A run that succeeds with `out`.
GrilleCase Gives(std::string input, std::string out) {
  return {std::move(input), std::move(out), true, ""};
}

// A failed run: the output before the failure and the message.
GrilleCase Fails(std::string input, std::string out, std::string message) {
  return {std::move(input), std::move(out), false, std::move(message)};
}

}  // namespace

std::string TraceOf(const std::string& out) {
  std::string trace;
  for (char c : out) {
    if (c == '\n') trace += kMarkerLine;
  }
  return trace;
}

const std::vector<GrilleCase>& DecodeCases() {
  static const std::vector<GrilleCase> cases = {
      // Nothing but the end.
      Gives("0", ""),
      Gives("0\n", ""),
      Gives("-0", ""),
      // One cell: a hole shows it in all four positions, anything else
      // never.
      Gives("1 O A 0", "AAAA\n"),
      Gives("1 . A 0", "\n"),
      // One hole, seen in each position in turn: as it lies, mirrored left
      // to right, a half turn, mirrored top to bottom.
      Gives("2\nO.\n..\nPQ\nRS\n0\n", "PQSR\n"),
      Gives("2\n.O\n..\nPQ\nRS\n0\n", "QPRS\n"),
      // On a side of 4, the hole at (0, 1) shows B, C, O, N when the card is
      // turned over; quarter turns would show B, H, O, I.
      Gives("4\n.O..\n....\n....\n....\nABCD\nEFGH\nIJKL\nMNOP\n0\n", "BCON\n"),
      // Each position is read over the text from left to right, whatever
      // order its holes have on the card.
      Gives("3\nOO.\n...\n...\nabc\ndef\nghi\n0\n", "abbchigh\n"),
      // A card of holes only shows the text four times over; a card without
      // the exact byte 'O' shows nothing.
      Gives("2 OO OO PQ RS 0", "PQRSPQRSPQRSPQRS\n"),
      Gives("2 o0 0\xcf PQ RS 0", "\n"),
      // One hole in each set of four cells that the positions exchange:
      // every cell shows exactly once.
      Gives("4\nO...\n...O\n..O.\n.O..\nABCD\nEFGH\nIJKL\nMNOP\n0\n",
            "AHKNDEJOCFIPBGLM\n"),
  };
  return cases;
}

const std::vector<GrilleCase>& PuzzleSeriesCases() {
  static const std::vector<GrilleCase> cases = {
      // Lines in input order, an empty one among them.
      Gives("1 O A\n2 .. .. PQ RS\n2 O. .. PQ RS\n0\n", "AAAA\n\nPQSR\n"),
      // Nothing after the side 0 is read, not even bad tokens.
      Gives("1 O A 0 x -1 5000000000 3 O", "AAAA\n"),
      Gives("1 O A 0", "AAAA\n"),
      // A side may carry a sign and leading zeros.
      Gives("+1 O A 002 O. .. PQ RS 00", "AAAA\nPQSR\n"),
      // Small puzzles written as rows are taken whole from the input block
      // while enough of it follows them there, and any other layout one
      // cell at a time: in any mix, the lines are the same.
      Gives("1 O A\n2\nO.\n..\nPQ\nRS\n2\r\nO.\r\n..\r\nPQ\r\nRS\r\n"
            "2 O . . . P Q R S\n2 .O .. PQ RS\n0 and bytes that fill the block",
            "AAAA\nPQSR\nPQSR\nPQSR\nQPRS\n"),
  };
  return cases;
}

const std::vector<GrilleCase>& CellSeparatorCases() {
  static const std::vector<GrilleCase> cases = {
      Gives("4\n.O..\n....\n....\n....\nABCD\nEFGH\nIJKL\nMNOP\n0\n", "BCON\n"),
      Gives("4 . O . . . . . . . . . . . . . . A B C D E F G H I J K L M N O P "
            "0",
            "BCON\n"),
      Gives("4 .O.............. ABCDEFGHIJKLMNOP 0", "BCON\n"),
      Gives("\r\n 4\t\v.O..\f....\r\n....\r\n....\r\nAB CD\nEF\tGH\nIJKL\n"
            "MNOP\r\n0",
            "BCON\n"),
      Gives(
          "4\v.O..\f....\r....\t.... ABCD\nEFGH\nIJKL\nMNOP\n0 and more bytes",
          "BCON\n"),
  };
  return cases;
}

const std::vector<GrilleCase>& CellByteCases() {
  static const std::vector<GrilleCase> cases = {
      Gives("2 OO O\0 \0\x7f \x80\xff 0"s,
            "\0\x7f\x80"s + "\0\x7f\xff"s + "\x7f\x80\xff"s + "\0\x80\xff\n"s),
      Gives("1 \xcf \xff 1 O \xcf 0"s, "\n\xcf\xcf\xcf\xcf\n"s),
  };
  return cases;
}

const std::vector<GrilleCase>& BadPuzzleCases() {
  static const std::vector<GrilleCase> cases = {
      // The input ends where a side should be.
      Fails("", "",
            "line 1: expected the side of puzzle 1, found end of input"),
      Fails("1 O A", "AAAA\n",
            "line 1: expected the side of puzzle 2, found end of input"),
      Fails("1 O A\n2 O. .. PQ RS\n", "AAAA\nPQSR\n",
            "line 2: expected the side of puzzle 3, found end of input"),
      // The side is not an integer, or not one that fits.
      Fails("x", "", "line 1: expected the side of puzzle 1, found \"x\""),
      Fails("1 O A\n\n2.5 O. .. PQ RS 0", "AAAA\n",
            "line 3: expected the side of puzzle 2, found \"2.5\""),
      Fails("4.O..............ABCDEFGHIJKLMNOP\n0", "",
            "line 1: expected the side of puzzle 1, found "
            "\"4.O..............ABCDEFGHIJKLMNO\"..."),
      Fails("99999999999999999999 0", "",
            "line 1: expected the side of puzzle 1, found "
            "\"99999999999999999999\" (out of range)"),
      // A negative side.
      Fails("1 O A\n-1 O A 0", "AAAA\n",
            "line 2: expected a side of 0 or more for puzzle 2, found -1"),
      // A side whose grid could never be stored.
      Fails("3037000500 O", "",
            "line 1: expected a side of at most 3037000499 for puzzle 1, found "
            "3037000500 (side too large)"),
      Fails("1 O A\n5000000000\n0", "AAAA\n",
            "line 2: expected a side of at most 3037000499 for puzzle 2, found "
            "5000000000 (side too large)"),
      Fails("9223372036854775807", "",
            "line 1: expected a side of at most 3037000499 for puzzle 1, found "
            "9223372036854775807 (side too large)"),
      // A grid cut short: which grid of which puzzle, and how far it got.
      Fails("2\nO.\n.\n", "",
            "line 3: expected 4 cells of the mask grid of puzzle 1, found end "
            "of input after 3"),
      Fails("1 O", "",
            "line 1: expected 1 cell of the text grid of puzzle 1, found end "
            "of input after 0"),
      Fails("1 O A\n3\nO..\n...\n...\nabc\nd", "AAAA\n",
            "line 7: expected 9 cells of the text grid of puzzle 2, found end "
            "of input after 4"),
      // Lines are counted the same through puzzles taken whole.
      Fails("2\nO.\n..\nPQ\nRS\n1 O A\n\nx and more bytes after it",
            "PQSR\nAAAA\n",
            "line 8: expected the side of puzzle 3, found \"x\""),
  };
  return cases;
}

const std::vector<GrilleCase>& SideClaimCases() {
  static const std::vector<GrilleCase> cases = {
      // Cells side by side and apart, after sides of a few digits and of
      // the most there may be.
      Fails("100000 O.O", "",
            "line 1: expected 10000000000 cells of the mask grid of puzzle 1, "
            "found end of input after 3"),
      Fails("100000 O O O", "",
            "line 1: expected 10000000000 cells of the mask grid of puzzle 1, "
            "found end of input after 3"),
      Fails("3037000499\nO.O\n", "",
            "line 2: expected 9223372030926249001 cells of the mask grid of "
            "puzzle 1, found end of input after 3"),
      Fails("3037000499\nOOO", "",
            "line 2: expected 9223372030926249001 cells of the mask grid of "
            "puzzle 1, found end of input after 3"),
  };
  return cases;
}

// A card with holes down its first column shows the first column four
// times over, mirrored or not, and a card of holes only the whole text,
// four times over.
const std::vector<GrilleCase>& LargePuzzleCases() {
  static const std::vector<GrilleCase> cases = [] {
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
    const std::string all = whole + whole + whole + whole + "\n";
    const std::string cut = side + sparse + text.substr(0, 3 * (n + 1) + 5);
    return std::vector<GrilleCase>{
        Gives(side + sparse + text + "0\n", shown),
        Gives(side + full + text + side + sparse + text + "0\n", all + shown),
        Fails(side + full + text + cut, all,
              "line 3078: expected 1048576 cells of the text grid of puzzle "
              "2, found end of input after 3077"),
        Fails(cut, "",
              "line 1029: expected 1048576 cells of the text grid of puzzle 1, "
              "found end of input after 3077"),
    };
  }();
  return cases;
}
