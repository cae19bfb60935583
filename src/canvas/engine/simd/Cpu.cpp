#include "canvas/engine/simd/Cpu.h"

#include <cstdlib>
#include <cstring>

namespace quelm::detail::simd {

namespace {

bool baselineForced() {
    const char* v = std::getenv("QUELM_SIMD");
    return v && std::strcmp(v, "baseline") == 0;
}

// What the processor has, as the compiler's own check reads it (it needs the feature's name as a
// literal).
#if defined(__x86_64__) && defined(__GNUC__)
#define QUELM_PROCESSOR_HAS(feature) __builtin_cpu_supports(feature)
#else
#define QUELM_PROCESSOR_HAS(feature) false
#endif

}  // namespace

bool useAvx2() {
    static const bool use = QUELM_PROCESSOR_HAS("avx2") && !baselineForced();
    return use;
}

bool useAvx512() {
    static const bool use = QUELM_PROCESSOR_HAS("avx512f") && QUELM_PROCESSOR_HAS("avx512bw") && !baselineForced();
    return use;
}

}  // namespace quelm::detail::simd
