/*
 * Runs RunUnique under the name "unique"; exits with 0 on success, else 1.
 */
#include "common/filter.h"
#include "unique/unique.h"

int main() { return RunFilter("unique", RunUnique) ? 0 : 1; }
