#pragma once

namespace quelm::detail {

// What composing a scene over its background needs: the two transfer tables (value and step to the
// next entry, `size` + 1 pairs over 0..1) and the background in premultiplied linear light.
struct ComposeTables {
    const float* decodePairs;
    const float* encodePairs;
    int size;
    float backgroundAlpha;
    float backgroundLinear[3];
};

// Eight partly covered pixels (0 < a, a != 1) whose colours stay within the tables, composed over the
// background as the four-pixel baseline does it, lane for lane; false (nothing written) for any
// other eight. For processors with AVX2 (see Cpu.h).
bool composeEightAvx2(const float* s, float* d, const ComposeTables& t);

}  // namespace quelm::detail
