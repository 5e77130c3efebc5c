/*
 * Writes marker lines to standard output until that fails, then exits with 1.
 */
#include <unistd.h>

#include <string>

#include "common/writer.h"
#include "grille/grille_ticker.h"

int main() {
  std::string err;
  Tick(STDOUT_FILENO, &err);
  Complain("grille-ticker", err);
  return 1;
}
