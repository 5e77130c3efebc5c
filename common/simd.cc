/*
 * Answers from the processor's own feature flags whether code built for an instruction set may run
 * here, which Pick() and Runnable() rely on to skip versions that would fault. Answers past SSE2
 * are worked out on first use and kept in function-local statics.
 */
#include "common/simd.h"

bool CpuHas(Isa isa) {
  switch (isa) {
    case Isa::kScalar:
      return true;
#if defined(TOKENSIFT_HAVE_X86_SIMD)
    case Isa::kSse2:
      return true;
    case Isa::kSsse3: {
      static const bool has = __builtin_cpu_supports("ssse3");
      return has;
    }
    case Isa::kAvx2: {
      static const bool has =
          __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
          __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
      return has;
    }
    case Isa::kAvx512: {
      // The check of the processor's features also asks whether the system
      // saves the 512-bit registers.
      static const bool has = CpuHas(Isa::kAvx2) &&
                              __builtin_cpu_supports("avx512f") &&
                              __builtin_cpu_supports("avx512bw") &&
                              __builtin_cpu_supports("avx512vl") &&
                              __builtin_cpu_supports("avx512vbmi") &&
                              __builtin_cpu_supports("avx512vbmi2");
      return has;
    }
#endif
    // In a portable build the x86 sets land here, so Pick() falls through to the Scalar version.
    default:
      return false;
  }
}
