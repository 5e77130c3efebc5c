// The two pieces every diagnostic about the input is made of, whichever
// program writes it.
#ifndef COMMON_DIAGNOSTICS_H_
#define COMMON_DIAGNOSTICS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Returns `bytes` as a double-quoted string fit for a one-line diagnostic:
// at most `limit` bytes are shown (then "..." follows the closing quote), and
// bytes outside printable ASCII, the quote and the backslash are escaped.
std::string QuoteForMessage(std::string_view bytes, size_t limit = 32);

// "line <line>: expected <expected>, found <found>": the one shape of every
// diagnostic about the input, whether a read failed or a value was wrong.
std::string ExpectedAt(int64_t line, std::string_view expected,
                       std::string_view found);

#endif  // COMMON_DIAGNOSTICS_H_
