// RunUnique: the work of the program `unique`.
//
// The input is a series of test cases, each a header "n m", then n words,
// then m queries "a b" naming the positions a to b (from 0, both included) of
// the word list; b = a - 1 is the empty range, whatever a is. For each query
// one line is written: the range's words in list order, each followed by one
// blank, then "OK" when no word occurs twice in the range, or else the first
// word of the range, left to right, that equals a word before it in the
// range. A blank line closes each test case; the header "0 0" ends the input,
// and nothing after it is consumed. A negative m means no queries.
//
// Requires nothing of the input: any bytes are handled. Returns true once the
// header "0 0" has been read. Returns false on bad input (a negative n, a
// query outside the list, a token that is not an integer where one is
// expected, input that ends before "0 0"), when memory runs out, or on an
// I/O error, with a one-line message in `*err` ("line N: expected ...,
// found ..." or the I/O error) that carries no program name. The lines of
// the queries answered before the failure stay in `out`; nothing is
// flushed. Memory follows what was read, never what a header claims, and
// beyond a small reserve it is released at the end of each test case; no
// state passes from one test case, or call, to the next.
//
// A test case of n words of B bytes in all costs O(B + n) time at
// worst, however the words were chosen (see unique/repeat_index.h), and one
// comparison per query beyond the copy of its echo. It holds the words with
// a blank each (B bytes, counting each word with one separator, as the
// input holds it), 8 bytes of offsets per word, and while its index is
// built a table of 10 bytes per word (12 when the index is built by
// sorting instead): B + 18n bytes at the peak (B + 24n when sorting), about
// twice that per word for a list past 4 GiB. A test case without queries
// builds no index.
#ifndef UNIQUE_UNIQUE_H_
#define UNIQUE_UNIQUE_H_

#include <string>

#include "common/reader.h"
#include "common/writer.h"

bool RunUnique(Reader& in, Writer& out, std::string* err);

#endif  // UNIQUE_UNIQUE_H_
