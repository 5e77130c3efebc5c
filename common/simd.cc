#include "common/simd.h"

namespace {

// Where `level` stands in the chain of this build.
constexpr size_t Rank(Isa level) {
  size_t rank = 0;
  while (kLevels[rank] != level) ++rank;
  return rank;
}

// Whether this processor, and its system, run code for `level`, a level
// of this build.
bool ProcessorRuns(Isa level) {
  switch (level) {
#if defined(TOKENSIFT_HAVE_X86_SIMD)
    case Isa::kSsse3:
      return __builtin_cpu_supports("ssse3");
    case Isa::kAvx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
             __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    case Isa::kAvx512:
      // The check of the processor's features also asks whether the system
      // saves the 512-bit registers.
      return __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl") &&
             __builtin_cpu_supports("avx512vbmi") &&
             __builtin_cpu_supports("avx512vbmi2");
#endif
    default:
      // Scalar, and the levels that every processor of the chain has.
      return true;
  }
}

Isa Choose() {
#if defined(TOKENSIFT_MAX_ISA)
  constexpr Isa kMost = Isa::TOKENSIFT_MAX_ISA;
  static_assert(Built(kMost),
                "TOKENSIFT_MAX_ISA names a level that this build lacks");
#else
  constexpr Isa kMost = kLevels[sizeof kLevels / sizeof kLevels[0] - 1];
#endif
  Isa chosen = Isa::kScalar;
  for (Isa level : kLevels) {
    if (Rank(level) > Rank(kMost) || !ProcessorRuns(level)) break;
    chosen = level;
  }
  return chosen;
}

}  // namespace

Isa ChosenIsa() {
  static const Isa chosen = Choose();
  return chosen;
}

bool Runs(Isa level) {
  return Built(level) && Rank(level) <= Rank(ChosenIsa());
}
