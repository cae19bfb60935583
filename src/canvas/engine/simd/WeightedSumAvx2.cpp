/*
 * Builds weightedSumIn at eight floats a vector inside an AVX2 body; n must still be whole pixels.
 */
#include "canvas/engine/simd/Cpu.h"
#include "canvas/engine/simd/WeightedSum.h"

namespace quelm::detail {

QUELM_AVX2_BODY void weightedSumAvx2(float* out, const Taps& t, std::size_t from, std::size_t n) {
    weightedSumIn<8>(out, t, from, n);
}

}  // namespace quelm::detail
