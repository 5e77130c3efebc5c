#include "grille/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/reader.h"
#include "common/simd.h"
#include "common/test_support.h"
#include "common/writer.h"
#include "grille/grid.h"
#include "grille/puzzles.h"

namespace {

using decoder_internal::kBlock;
using decoder_internal::kPiece;

// An independent reading of the card: each of the four positions pairs text
// cell (r, c) with a mask cell, and shows the text byte under a hole.
std::string Reference(const std::string& mask, const std::string& text,
                      size_t n) {
  std::string out;
  for (int position = 0; position < 4; ++position) {
    bool flip_rows = position >= 2;
    bool flip_columns = position == 1 || position == 2;
    for (size_t r = 0; r < n; ++r) {
      for (size_t c = 0; c < n; ++c) {
        size_t mr = flip_rows ? n - 1 - r : r;
        size_t mc = flip_columns ? n - 1 - c : c;
        if (mask[mr * n + mc] == 'O') out += text[r * n + c];
      }
    }
  }
  return out + "\n";
}

std::string Decode(DecodeFn decode, const std::string& mask,
                   const std::string& text, size_t n, size_t writer_capacity) {
  const std::string input = mask + text;
  Reader in(input);
  Card card;
  Grid t;
  EXPECT_EQ(ReadCard(in, n, &card).status, GridStatus::kFilled);
  EXPECT_EQ(readGrid(in, n, &t).status, GridStatus::kFilled);
  std::string sink;
  Writer out(&sink, writer_capacity);
  decode(card, t, out);
  EXPECT_TRUE(out.Flush());
  return sink;
}

// Random cards through writers small enough that rows straddle flushes. The
// sides cover every small side and the first side past them, and rows
// shorter than, equal to and longer than one and two words of bits, where
// the mirrored rows start within a word; the densities run from no hole to
// all holes; the mask draws from bytes close to a hole ('o', '0', 'O' |
// 0x80) so only the exact byte may count.
TEST(WriteDecoded, EveryVersionMatchesAnIndependentReading) {
  std::mt19937 random(7);
  const char kOpaque[] = {'o', '0', '.', '\xcf', '\0'};
  std::vector<size_t> sides;
  for (size_t n = 1; n <= kMaxSmallSide + 1; ++n) sides.push_back(n);
  for (size_t n : {kBlock - 1, kBlock, kBlock + 1, 2 * kBlock - 1, 2 * kBlock,
                   2 * kBlock + 2}) {
    sides.push_back(n);
  }
  for (const auto& [name, isa, decode] : Runnable(kDecodeVersions)) {
    SCOPED_TRACE(name);
    for (size_t n : sides) {
      for (int trial = 0; trial < (n <= kMaxSmallSide ? 40 : 8); ++trial) {
        const unsigned holes = trial % 8 == 7 ? 100 : trial % 8 * 14;
        std::string mask, text;
        for (size_t i = 0; i < n * n; ++i) {
          mask += random() % 100 < holes ? 'O' : kOpaque[random() % 5];
          const char t = static_cast<char>(random() % 256);
          text += IsWhitespaceByte(t) ? '#' : t;
        }
        SCOPED_TRACE("side " + std::to_string(n) + ", trial " +
                     std::to_string(trial));
        EXPECT_EQ(Decode(decode, mask, text, n, 1 + trial % 16),
                  Reference(mask, text, n));
      }
    }
  }
}

// A run that decodes every puzzle it can a row at a time, with every version
// of the row gather, against the plain loop: the same lines and the same
// message, on puzzles of sides around one and two words of holes, with cards
// from no hole to all holes, those with more than a quarter of holes kept
// whole, and inputs cut short in the middle of a text grid.
TEST(DecodeRows, EveryVersionWritesWhatThePlainLoopWrites) {
  std::mt19937 random(8);
  std::string input;
  for (size_t n : {1, 2, 63, 64, 65, 130, 200}) {
    // The last of each side is decoded a row at a time, so that the input
    // ends with one.
    for (unsigned holes : {0u, 25u, 30u, 100u, 10u}) {
      input += "\n" + std::to_string(n) + "\n";
      for (size_t i = 0; i < n * n; ++i) {
        input += random() % 100 < holes ? 'O' : '.';
        if (i % n == n - 1) input += '\n';
      }
      for (size_t i = 0; i < n * n; ++i) {
        input += static_cast<char>('a' + random() % 26);
        if (random() % 97 == 0) input += ' ';
      }
    }
  }
  std::vector<std::string> inputs = {input + "\n0\n"};
  for (size_t cut : {size_t{70000}, input.size() - 100, input.size() - 1}) {
    inputs.push_back(input.substr(0, cut));
  }
  for (const std::string& data : inputs) {
    SCOPED_TRACE("input of " + std::to_string(data.size()) + " bytes");
    std::string plain_out, plain_err;
    Writer plain_writer(&plain_out);
    Reader plain(data, &plain_writer);
    const bool plain_ok =
        ReadPuzzles(plain, plain_writer, &plain_err, WriteDecoded);
    ASSERT_TRUE(plain_writer.Flush());
    for (const auto& [name, isa, gather] : Runnable(kGatherRowVersions)) {
      SCOPED_TRACE(name);
      std::string out, err;
      Writer writer(&out);
      Reader in(data, &writer);
      {
        // The action hands its stretches to the Writer by reference, and is
        // gone before the Writer is flushed: the loop must have written
        // them by then, and each before the next puzzle's rows overwrite it.
        DecodeRows rows(1, gather);
        EXPECT_EQ(ReadPuzzles(in, writer, &err, WriteDecoded, nullptr, &rows),
                  plain_ok);
        EXPECT_FALSE(writer.has_deferred());
      }
      ASSERT_TRUE(writer.Flush());
      EXPECT_TRUE(out == plain_out);
      EXPECT_EQ(err, plain_err);
    }
  }
}

// Rows wider than a piece of output are written in several pieces.
TEST(WriteDecoded, RowsWiderThanAPieceAreWhole) {
  const size_t n = kPiece + 4;
  std::string mask(n * n, '.'), text(n * n, 'a');
  for (size_t i = 0; i < n * n; i += 3) mask[i] = 'O';
  for (size_t i = 0; i < n * n; i += 5) {
    text[i] = static_cast<char>('b' + i % 7);
  }
  const std::string expected = Reference(mask, text, n);
  for (const auto& [name, isa, decode] : Runnable(kDecodeVersions)) {
    SCOPED_TRACE(name);
    const std::string decoded = Decode(decode, mask, text, n, 1 << 10);
    // Where the two part, rather than megabytes of each.
    const size_t same =
        static_cast<size_t>(std::mismatch(decoded.begin(), decoded.end(),
                                          expected.begin(), expected.end())
                                .first -
                            decoded.begin());
    EXPECT_EQ(same, expected.size());
    EXPECT_EQ(decoded.size(), expected.size());
  }
}

}  // namespace
