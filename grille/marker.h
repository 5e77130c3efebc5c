// The marker line: the whole output of grille-trace, once per puzzle, and of
// grille-ticker, without end.
#ifndef GRILLE_MARKER_H_
#define GRILLE_MARKER_H_

#include <string_view>

constexpr std::string_view kMarkerLine = "linia\n";

#endif  // GRILLE_MARKER_H_
