#include "canvas/engine/simd/Cpu.h"

#include <cstdlib>
#include <cstring>

namespace quelm::detail::simd {

namespace {

bool baselineForced() {
    const char* v = std::getenv("QUELM_SIMD");
    return v && std::strcmp(v, "baseline") == 0;
}

bool processorHasAvx2() {
#if defined(__x86_64__) && defined(__GNUC__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool processorHasAvx512() {
#if defined(__x86_64__) && defined(__GNUC__)
    return __builtin_cpu_supports("avx512f");
#else
    return false;
#endif
}

}  // namespace

bool useAvx512() {
    static const bool use = processorHasAvx512() && !baselineForced();
    return use;
}

bool useAvx2() {
    static const bool use = processorHasAvx2() && !baselineForced();
    return use;
}

}  // namespace quelm::detail::simd
