// Tick: the endless output of grille-ticker.
//
// Writes the marker line to `fd` over and over, many copies per write(2), and
// never reads anything. It returns only when a write fails, with
// "write error: <reason>" in `*err`; it never retries a dead stream. When
// SIGPIPE has its default action, a reader that goes away ends the process
// before any error can be seen.
#ifndef GRILLE_GRILLE_TICKER_H_
#define GRILLE_GRILLE_TICKER_H_

#include <string>

void Tick(int fd, std::string* err);

#endif  // GRILLE_GRILLE_TICKER_H_
