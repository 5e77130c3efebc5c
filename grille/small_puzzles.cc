#include "grille/small_puzzles.h"

namespace small_puzzles_internal {
namespace {

template <Isa isa>
__attribute__((always_inline)) inline size_t CheckRowsAt(const unsigned char* s,
                                                         size_t size,
                                                         size_t side) {
  return side == 0 || side > kMaxRunSide ? 0 : CheckRowsFor<isa>(s, size, side);
}

}  // namespace

size_t CheckRowsScalar(const unsigned char* s, size_t size, size_t side) {
  return CheckRowsAt<Isa::kScalar>(s, size, side);
}

#if defined(TOKENSIFT_HAVE_X86_SIMD)
size_t CheckRowsSse2(const unsigned char* s, size_t size, size_t side) {
  return CheckRowsAt<Isa::kSse2>(s, size, side);
}

TOKENSIFT_TARGET(kSsse3) size_t CheckRowsSsse3(
    const unsigned char* s, size_t size, size_t side) {
  return CheckRowsAt<Isa::kSsse3>(s, size, side);
}

TOKENSIFT_TARGET(kAvx512) size_t CheckRowsAvx512(
    const unsigned char* s, size_t size, size_t side) {
  return CheckRowsAt<Isa::kAvx512>(s, size, side);
}
#endif

}  // namespace small_puzzles_internal
