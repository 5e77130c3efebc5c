#include "common/filter.h"
#include "grille/decoder.h"

int main() { return RunFilter("grille-trace", RunGrilleTrace) ? 0 : 1; }
