#include "common/filter.h"
#include "grille/puzzles.h"

int main() { return RunFilter("grille-trace", RunGrilleTrace) ? 0 : 1; }
