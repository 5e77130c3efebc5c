// Which vector instructions this build can use, and which version of each
// fast path this processor runs.
//
// TOKENSIFT_HAVE_X86_SIMD is defined where the compiler targets x86-64 with
// GCC's extensions, unless the build asks for portable code only by defining
// TOKENSIFT_PORTABLE. Every SIMD branch of the project tests this macro and
// nothing else, so that one switch builds, and lets the tests run, the
// plain-C branches that other processors use.
//
// A family of fast paths (the cell copy, the line-feed count, the word scan,
// the query taking, the decoding, the small-puzzle run and its row check)
// has one version per instruction set it is written for, named after it:
// Scalar runs anywhere, Sse2 on every x86-64 processor, Ssse3, Avx2 and
// Avx512 only where the processor has them. A version for a set beyond SSE2
// is compiled for its target with
// __attribute__((target(TOKENSIFT_TARGET_SSSE3))), (..._AVX2) or
// (..._AVX512) and may run only where CpuHas() holds for it. Each family lists
// its versions in a table of Versions, fastest first and ending with the
// Scalar one; Pick() returns the first that this processor runs, and a
// caller keeps it in a static so that the processor is asked once per run.
// Runnable() gives every version this processor runs, so that the tests run
// each on every case.
#ifndef COMMON_SIMD_H_
#define COMMON_SIMD_H_

#include <cstddef>
#include <vector>

#if defined(__x86_64__) && defined(__SSE2__) && defined(__GNUC__) && \
    !defined(TOKENSIFT_PORTABLE)
#define TOKENSIFT_HAVE_X86_SIMD 1
#include <immintrin.h>
#define TOKENSIFT_TARGET_SSSE3 "ssse3"
// The AVX2 versions also count and find bits with POPCNT, BMI1 and BMI2,
// which every processor with AVX2 in practice has, and which are checked
// with it all the same.
#define TOKENSIFT_TARGET_AVX2 "avx2,bmi,bmi2,popcnt"
// The Avx512 versions need the byte and word instructions, the byte
// permutes and the byte compress of AVX-512 (BW, VL, VBMI and VBMI2, which
// every processor with VBMI2 has), and what the AVX2 ones need.
#define TOKENSIFT_TARGET_AVX512 \
  "avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,avx2,bmi,bmi2,popcnt"
#endif

enum class Isa { kScalar, kSse2, kSsse3, kAvx2, kAvx512 };

// Whether this processor, and this build, can run code for `isa`.
bool CpuHas(Isa isa);
inline bool CpuHasSsse3() { return CpuHas(Isa::kSsse3); }
inline bool CpuHasAvx2() { return CpuHas(Isa::kAvx2); }
inline bool CpuHasAvx512() { return CpuHas(Isa::kAvx512); }

template <typename Fn>
struct Version {
  const char* name;
  Isa isa;
  Fn fn;
};

// The first version of `versions` that this processor runs; the last one
// must be the Scalar version, which runs anywhere.
template <typename Fn, size_t N>
Fn Pick(const Version<Fn> (&versions)[N]) {
  static_assert(N > 0);
  for (const Version<Fn>& version : versions) {
    if (CpuHas(version.isa)) return version.fn;
  }
  return versions[N - 1].fn;
}

// Every version of `versions` that this processor runs, in table order.
template <typename Fn, size_t N>
std::vector<Version<Fn>> Runnable(const Version<Fn> (&versions)[N]) {
  std::vector<Version<Fn>> runnable;
  for (const Version<Fn>& version : versions) {
    if (CpuHas(version.isa)) runnable.push_back(version);
  }
  return runnable;
}

#endif  // COMMON_SIMD_H_
