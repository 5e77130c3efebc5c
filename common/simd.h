// The instruction-set levels, the one choice of level that a process runs,
// and the tables of versions that every fast path picks from.
//
// A level is a set of instructions that a version of a fast path may use:
// Scalar is plain C++ and runs anywhere; on x86-64, Sse2 runs on every
// processor and Ssse3, Avx2 and Avx512 only where the processor has them; on
// aarch64, Neon (Advanced SIMD) runs on every processor. The levels of a
// build form one chain, lowest first (kLevels), and a processor that runs a
// level runs every level before it. TOKENSIFT_HAVE_X86_SIMD and
// TOKENSIFT_HAVE_NEON tell which chain the build has: x86-64 or aarch64 with
// GCC's extensions, unless the build asks for portable code only by defining
// TOKENSIFT_PORTABLE, which leaves Scalar alone. Code written for a level
// tests those macros and nothing else, so that one switch builds, and lets
// the tests run, the plain branches that other processors use.
//
// ChosenIsa() is the choice: the highest level of the chain that this
// processor runs, decided once per process. Every comparison of levels is
// made here, through Runs(level).
//
// A family of fast paths (the cell copy, the line-feed count, the word scan,
// ...) has one version per level it is written for, in a table made by
// MakeVersions<Fn, Impl, levels...>(): one entry of `levels` is one version,
// and from it come the version's row, its level and the code it runs,
// Impl::Run<level> compiled for that level's instructions, so that the
// three cannot disagree. A level that this build cannot emit has no row.
// The table lists the levels fastest first and ends with Scalar; Pick()
// returns the first version that Runs(), and a caller keeps it in a static.
// Runnable() gives every version that runs here, so that the tests run each
// on every case.
//
// Impl::Run<level> is the family's work, a static member template: one
// body for every level, which takes what differs between levels from
// kernels specialized for a level (as SpaceBits<level> does), or a body of
// its own for a level, as an explicit specialization. A kernel or a body
// that uses a level's instructions is marked TOKENSIFT_TARGET(level) and is
// inline, so that it is compiled into the version that calls it; a generic
// body is __attribute__((always_inline)), so that it is compiled once for
// each level, inside that level's version.
#ifndef COMMON_SIMD_H_
#define COMMON_SIMD_H_

#include <array>
#include <cstddef>
#include <vector>

#if defined(__x86_64__) && defined(__SSE2__) && defined(__GNUC__) && \
    !defined(TOKENSIFT_PORTABLE)
#define TOKENSIFT_HAVE_X86_SIMD 1
#include <immintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON) &&   \
    !defined(__ARM_BIG_ENDIAN) && defined(__GNUC__) && \
    !defined(TOKENSIFT_PORTABLE)
#define TOKENSIFT_HAVE_NEON 1
#include <arm_neon.h>
#endif

enum class Isa { kScalar, kSse2, kSsse3, kAvx2, kAvx512, kNeon };

// The instructions that code for each level may use, as the attribute that
// lets the compiler emit them. The AVX2 level also counts and finds bits
// with POPCNT, BMI1 and BMI2, which every processor with AVX2 in practice
// has, and which are checked with it all the same. The Avx512 level needs
// the byte and word instructions, the byte permutes and the byte compress of
// AVX-512 (BW, VL, VBMI and VBMI2, which every processor with VBMI2 has),
// and what the AVX2 one needs. SSE2 and Advanced SIMD are part of their
// processors' base sets.
#define TOKENSIFT_TARGET(level) TOKENSIFT_TARGET_##level
#define TOKENSIFT_TARGET_kScalar
#define TOKENSIFT_TARGET_kSse2
#define TOKENSIFT_TARGET_kSsse3 __attribute__((target("ssse3")))
#define TOKENSIFT_TARGET_kAvx2 __attribute__((target("avx2,bmi,bmi2,popcnt")))
#define TOKENSIFT_TARGET_kAvx512                                               \
  __attribute__((                                                              \
      target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,avx2,bmi,bmi2," \
             "popcnt")))
#define TOKENSIFT_TARGET_kNeon

// The levels of this build, lowest first.
#if defined(TOKENSIFT_HAVE_X86_SIMD)
inline constexpr Isa kLevels[] = {Isa::kScalar, Isa::kSse2, Isa::kSsse3,
                                  Isa::kAvx2, Isa::kAvx512};
#elif defined(TOKENSIFT_HAVE_NEON)
inline constexpr Isa kLevels[] = {Isa::kScalar, Isa::kNeon};
#else
inline constexpr Isa kLevels[] = {Isa::kScalar};
#endif

// Whether this build emits code for `level`.
constexpr bool Built(Isa level) {
  for (Isa built : kLevels) {
    if (built == level) return true;
  }
  return false;
}

// The lowercase name of `level`, as the tables and the tests give it.
constexpr const char* IsaName(Isa level) {
  switch (level) {
    case Isa::kScalar:
      return "scalar";
    case Isa::kSse2:
      return "sse2";
    case Isa::kSsse3:
      return "ssse3";
    case Isa::kAvx2:
      return "avx2";
    case Isa::kAvx512:
      return "avx512";
    case Isa::kNeon:
      return "neon";
  }
  return "";
}

// The highest level of this build that this processor runs, and, in a
// build configured with TOKENSIFT_MAX_ISA (for tests and benchmarks), not
// above that level. It is decided on the first call.
Isa ChosenIsa();

// Whether code for `level` runs in this process: the level is built and
// comes at or before the chosen one.
bool Runs(Isa level);

template <typename Fn>
struct Version {
  const char* name;
  Isa isa;
  Fn fn;
};

// A family's table of versions, wherever it is defined: the rows that
// MakeVersions made.
template <typename Fn>
struct VersionList {
  const Version<Fn>* rows;
  size_t size;
  const Version<Fn>* begin() const { return rows; }
  const Version<Fn>* end() const { return rows + size; }
};

namespace simd_internal {

// The entry of a version: `kRun`, a family's work for one level, inlined
// into a function of the family's type that is compiled for that level.
template <typename Fn>
struct Entries;

template <typename R, typename... Args>
struct Entries<R (*)(Args...)> {
  template <auto kRun>
  static R Scalar(Args... args) {
    return kRun(args...);
  }
#if defined(TOKENSIFT_HAVE_X86_SIMD)
  template <auto kRun>
  static R Sse2(Args... args) {
    return kRun(args...);
  }
  template <auto kRun>
  TOKENSIFT_TARGET(kSsse3)
  static R Ssse3(Args... args) {
    return kRun(args...);
  }
  template <auto kRun>
  TOKENSIFT_TARGET(kAvx2)
  static R Avx2(Args... args) {
    return kRun(args...);
  }
  template <auto kRun>
  TOKENSIFT_TARGET(kAvx512)
  static R Avx512(Args... args) {
    return kRun(args...);
  }
#endif
#if defined(TOKENSIFT_HAVE_NEON)
  template <auto kRun>
  static R Neon(Args... args) {
    return kRun(args...);
  }
#endif
};

// The row of Impl's version for `level`, which this build emits.
template <typename Fn, typename Impl, Isa kLevel>
constexpr Version<Fn> RowOf() {
  using E = Entries<Fn>;
  constexpr const char* kName = IsaName(kLevel);
  if constexpr (kLevel == Isa::kScalar) {
    return {kName, kLevel, &E::template Scalar<&Impl::template Run<kLevel>>};
#if defined(TOKENSIFT_HAVE_X86_SIMD)
  } else if constexpr (kLevel == Isa::kSse2) {
    return {kName, kLevel, &E::template Sse2<&Impl::template Run<kLevel>>};
  } else if constexpr (kLevel == Isa::kSsse3) {
    return {kName, kLevel, &E::template Ssse3<&Impl::template Run<kLevel>>};
  } else if constexpr (kLevel == Isa::kAvx2) {
    return {kName, kLevel, &E::template Avx2<&Impl::template Run<kLevel>>};
  } else if constexpr (kLevel == Isa::kAvx512) {
    return {kName, kLevel, &E::template Avx512<&Impl::template Run<kLevel>>};
#endif
#if defined(TOKENSIFT_HAVE_NEON)
  } else if constexpr (kLevel == Isa::kNeon) {
    return {kName, kLevel, &E::template Neon<&Impl::template Run<kLevel>>};
#endif
  } else {
    static_assert(!Built(kLevel), "a level of this build has no entry");
    return {kName, kLevel, nullptr};
  }
}

}  // namespace simd_internal

// The table of a family: a row for each of `kWritten` that this build
// emits, in the order given, which must be fastest first and end with
// Isa::kScalar.
template <typename Fn, typename Impl, Isa... kWritten>
constexpr auto MakeVersions() {
  constexpr Isa kAll[] = {kWritten...};
  static_assert(kAll[sizeof...(kWritten) - 1] == Isa::kScalar,
                "the last version of a family is its Scalar one");
  constexpr size_t kCount = (size_t{Built(kWritten)} + ...);
  std::array<Version<Fn>, kCount> rows{};
  size_t i = 0;
  ((Built(kWritten)
        ? static_cast<void>(rows[i++] =
                                simd_internal::RowOf<Fn, Impl, kWritten>())
        : static_cast<void>(0)),
   ...);
  return rows;
}

template <typename Fn, size_t N>
constexpr VersionList<Fn> ListOf(const std::array<Version<Fn>, N>& rows) {
  return {rows.data(), N};
}

// The first version of `versions` that runs here; the last one is the
// Scalar version, which runs anywhere.
template <typename Fn>
Fn Pick(const VersionList<Fn>& versions) {
  for (const Version<Fn>& version : versions) {
    if (Runs(version.isa)) return version.fn;
  }
  return versions.rows[versions.size - 1].fn;
}

// Every version of `versions` that runs here, in table order.
template <typename Fn>
std::vector<Version<Fn>> Runnable(const VersionList<Fn>& versions) {
  std::vector<Version<Fn>> runnable;
  for (const Version<Fn>& version : versions) {
    if (Runs(version.isa)) runnable.push_back(version);
  }
  return runnable;
}

#endif  // COMMON_SIMD_H_
