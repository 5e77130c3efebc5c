#include "common/filter.h"
#include "grille/decoder.h"

int main() { return RunFilter("grille", RunGrille) ? 0 : 1; }
