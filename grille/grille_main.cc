/*
 * Turns the decoding filter's success or failure into exit status 0 or 1.
 */
#include "common/filter.h"
#include "grille/grille.h"

int main() { return RunFilter("grille", RunGrille) ? 0 : 1; }
