/*
 * Exits with 0 when the tracing filter succeeds and 1 when it fails.
 */
#include "common/filter.h"
#include "grille/grille_trace.h"

int main() { return RunFilter("grille-trace", RunGrilleTrace) ? 0 : 1; }
