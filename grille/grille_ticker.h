// Tick: the endless output of grille-ticker.
//
// Writes the marker line to `fd` over and over and never reads anything. It
// returns only when the output fails, with "write error: <reason>" in
// `*err`; it never retries a dead stream. When SIGPIPE has its default
// action, a reader that goes away ends the process before any error can be
// seen.
//
// The lines reach `fd` one of two ways, which write the same endless stream
// byte for byte:
//   kSplice  where the system has vmsplice(2) and `fd` is a pipe, the pipe
//            is handed references to the pages of one buffer of whole
//            lines, which is never written again once filled, so that the
//            program copies nothing; where vmsplice fails, the stream goes
//            on through kWrite from the byte where it stopped, and kWrite
//            reports whatever error is real.
//   kWrite   write(2) of a block of whole lines, again and again.
// Tick takes kSplice, and first grows a pipe on `fd` as far as the system
// lets an unprivileged program, so that the reader drains a long run of
// lines between two wake-ups of the writer.
#ifndef GRILLE_GRILLE_TICKER_H_
#define GRILLE_GRILLE_TICKER_H_

#include <cstddef>
#include <string>

enum class TickWay { kSplice, kWrite };

void Tick(int fd, std::string* err);
void TickBy(TickWay way, int fd, std::string* err);

namespace ticker_internal {
// The kWrite way from byte `offset` < the marker line's size of the stream.
void WriteLines(int fd, size_t offset, std::string* err);
}  // namespace ticker_internal

#endif  // GRILLE_GRILLE_TICKER_H_
