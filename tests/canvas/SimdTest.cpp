#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "canvas/engine/simd/Cpu.h"

namespace quelm::detail {

// The suite runs a second time with the baseline forced; it must really be forced there, or the
// baseline loops go untested on machines with AVX2.
TEST(Simd, BaselineSwitchTurnsOffAvx2) {
    const char* v = std::getenv("QUELM_SIMD");
    if (!v || std::strcmp(v, "baseline") != 0) GTEST_SKIP() << "run with QUELM_SIMD=baseline";
    EXPECT_FALSE(simd::useAvx2());
    EXPECT_FALSE(simd::useAvx512());
}

}  // namespace quelm::detail
