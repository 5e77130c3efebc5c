/*
 * Compiles the header's inlined row check into one callable function per instruction set and
 * gathers these in a list.
 */
#include "grille/small_puzzles.h"

namespace small_puzzles_internal {
namespace {

// The row check for each level, through the level's kernels.
struct CheckRowsAt {
  template <Isa isa>
  __attribute__((always_inline)) static size_t Run(const unsigned char* s,
                                                   size_t size, size_t side) {
    // CheckRowsFor looks up kRowLayouts.start[side] without a bound; it has 33 entries, so side 33
    // would read past them.
    return side == 0 || side > kMaxRunSide ? 0
                                           : CheckRowsFor<isa>(s, size, side);
  }
};

constexpr auto kCheckRowsRows =
    MakeVersions<CheckRowsFn, CheckRowsAt, Isa::kAvx512, Isa::kSsse3,
                 Isa::kSse2, Isa::kNeon, Isa::kScalar>();

}  // namespace
}  // namespace small_puzzles_internal

const VersionList<CheckRowsFn> kCheckRowsVersions =
    ListOf(small_puzzles_internal::kCheckRowsRows);
