/*
 * Builds compositeRowIn at eight lanes inside AVX2 bodies, so two output pixels go per vector and
 * the wide vectors stay within one function.
 */
#include "canvas/engine/simd/Cpu.h"
#include "canvas/engine/simd/UpsampleRow.h"

namespace quelm::detail {

QUELM_AVX2_BODY void compositeRowAvx2(float* d, const float* v, const std::uint8_t* lit, int base,
                                      const DoublingTaps& taps, int x0, int x1) {
    compositeRowIn<8, false>(d, v, lit, base, taps, x0, x1);
}

QUELM_AVX2_BODY void compositeRowOverClearAvx2(float* d, const float* v, const std::uint8_t* lit, int base,
                                               const DoublingTaps& taps, int x0, int x1) {
    // With OverClear the destination counts as zero and is never loaded, and clear columns are
    // filled with zeros.
    compositeRowIn<8, true>(d, v, lit, base, taps, x0, x1);
}

}  // namespace quelm::detail
