#pragma once

namespace quelm::detail::simd {

// Whether the pixel loops that have an AVX2 body run it: the processor has AVX2 and the environment
// does not ask for the baseline (QUELM_SIMD=baseline, so that both paths can be tested on one
// machine). Decided once per process. Both paths give the same pixels.
bool useAvx2();
// The same for AVX-512 (its foundation and byte/word sets), where a loop has such a body.
bool useAvx512();

}  // namespace quelm::detail::simd

// Marks the one function of an AVX2 body (in simd/*Avx2.cpp): what it calls is inlined into it and
// built for AVX2 with it, while the rest of the program stays on the baseline.
#if defined(__x86_64__) && defined(__GNUC__)
#define QUELM_AVX2_BODY __attribute__((target("avx2")))
#define QUELM_AVX512_BODY __attribute__((target("avx512f,avx512bw")))
#else
#define QUELM_AVX2_BODY
#define QUELM_AVX512_BODY
#endif
