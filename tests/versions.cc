// tokensift-versions: which level this process runs, and which version of
// each family of fast paths it takes, one line each, as the programs would
// on the same processor. With a level as its argument it fails unless that
// is the level it runs, so that a test under an emulator knows the level it
// tests. A test build's program: the programs themselves take no argument.
#include <cstdio>
#include <cstring>

#include "common/cells.h"
#include "common/line_feeds.h"
#include "common/simd.h"
#include "grille/card.h"
#include "grille/decoder.h"
#include "grille/small_puzzles.h"
#include "unique/queries.h"
#include "unique/small_cases.h"
#include "unique/word_list.h"

namespace {

template <typename Fn>
void Show(const char* family, const VersionList<Fn>& versions) {
  std::printf("%s: %s\n", family, Runnable(versions).front().name);
}

}  // namespace

int main(int argc, char** argv) {
  const char* const level = IsaName(ChosenIsa());
  std::printf("level: %s (of", level);
  for (Isa built : kLevels) std::printf(" %s", IsaName(built));
  std::printf(")\n");
  Show("cells", kCopyCellsVersions);
  Show("line feeds", kCountLineFeedsVersions);
  Show("word scan", ScanWordsVersions<uint32_t>());
  Show("queries", kTakeQueriesVersions);
  Show("small cases", kTakeSmallCasesVersions);
  Show("holes", kTakeHolesVersions);
  Show("mirror", kMirrorRowsVersions);
  Show("decode", kDecodeVersions);
  Show("gather", kGatherRowVersions);
  Show("row check", kCheckRowsVersions);
  Show("small puzzles", kSmallPuzzleRunVersions<DecodeShown>);
  if (argc > 1 && std::strcmp(argv[1], level) != 0) {
    std::fprintf(stderr, "tokensift-versions: expected level %s, runs %s\n",
                 argv[1], level);
    return 1;
  }
  return 0;
}
