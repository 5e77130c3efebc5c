// The embedding project's program: it finds tokensift's headers through the
// library it links, with no include folder of its own.
#include "common/reader.h"

int main() { return 0; }
