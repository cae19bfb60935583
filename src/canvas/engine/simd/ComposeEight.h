#pragma once

namespace quelm::detail {

// The background a scene is composed over, in premultiplied linear light.
struct ComposeBackground {
    float alpha;
    float linear[3];
};

// Eight partly covered pixels (0 < a, a != 1) whose colours stay within the curves' range (0..1),
// composed over the background as the four-pixel baseline does it, lane for lane; false (nothing
// written) for any other eight. For processors with AVX2 (see Cpu.h).
bool composeEightAvx2(const float* s, float* d, const ComposeBackground& b);

}  // namespace quelm::detail
