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
#endif
    default:
      return false;
  }
}
