// Which vector instructions this build uses.
//
// TOKENSIFT_HAVE_SSE2 is defined where the compiler targets SSE2, as every
// x86-64 build does, unless the build asks for portable code only by
// defining TOKENSIFT_PORTABLE. Every SIMD branch of the project tests this
// macro and nothing else, so that one switch builds, and lets the tests run,
// the plain-C branches that other processors use.
#ifndef COMMON_SIMD_H_
#define COMMON_SIMD_H_

#if defined(__SSE2__) && !defined(TOKENSIFT_PORTABLE)
#define TOKENSIFT_HAVE_SSE2 1
#include <emmintrin.h>
#endif

#endif  // COMMON_SIMD_H_
