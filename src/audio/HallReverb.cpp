#include "audio/HallReverb.h"

#include <algorithm>

namespace quelm {
namespace {

// Freeverb's tuning for 44.1 kHz.
constexpr std::size_t combLengths[] = {1617, 1557, 1491, 1422, 1356, 1277, 1188, 1116};
constexpr std::size_t allpassLengths[] = {225, 556, 441, 341};
constexpr std::size_t stereoSpread = 23;
constexpr float inputGain = 0.015f;
constexpr float allpassGain = 0.5f;

}  // namespace

HallReverb::HallReverb()
    : feedback_(static_cast<float>(roomSize * 0.28 + 0.7)), damp_(static_cast<float>(damping * 0.4)) {
    for (std::size_t k = 0; k < combCount; ++k) {
        lines_[k].assign(combLengths[k], 0.0f);
        lines_[combCount + k].assign(combLengths[k] + stereoSpread, 0.0f);
    }
    for (std::size_t k = 0; k < allpassCount; ++k) {
        lines_[2 * combCount + k].assign(allpassLengths[k], 0.0f);
        lines_[2 * combCount + allpassCount + k].assign(allpassLengths[k] + stereoSpread, 0.0f);
    }
    lines_[preDelayLine].assign(preDelayFrames, 0.0f);
}

void HallReverb::processWet(const float* in, float* stereoOut, std::size_t frames) {
    constexpr std::size_t chunk = 256;
    float delayed[chunk];
    float* line = lines_[preDelayLine].data();
    const std::size_t length = lines_[preDelayLine].size();
    while (frames > 0) {
        const std::size_t n = frames < chunk ? frames : chunk;
        std::size_t position = positions_[preDelayLine];
        for (std::size_t i = 0; i < n; ++i) {
            delayed[i] = line[position];
            line[position] = in[i];
            if (++position == length) position = 0;
        }
        positions_[preDelayLine] = position;
        processNetwork(delayed, stereoOut, n);
        for (std::size_t i = 0; i < 2 * n; ++i) stereoOut[i] *= wetLevel;
        in += n;
        stereoOut += 2 * n;
        frames -= n;
    }
}

// Runs in stretches in which no delay line wraps, so each line is a plain pointer walked forward,
// and with the state in locals so that the sixteen combs' filters run side by side in registers
// (writing through the delay lines could otherwise alias them).
void HallReverb::processNetwork(const float* in, float* stereoOut, std::size_t frames) {
    constexpr std::size_t combs = 2 * combCount;
    constexpr std::size_t lines = 2 * combCount + 2 * allpassCount;
    float filter[combs];
    for (std::size_t k = 0; k < combs; ++k) filter[k] = filters_[k];
    const float keep = 1 - damp_;
    const float damp = damp_;
    const float feedback = feedback_;

    while (frames > 0) {
        std::size_t stretch = frames;
        float* at[lines];
        for (std::size_t k = 0; k < lines; ++k) {
            stretch = std::min(stretch, lines_[k].size() - positions_[k]);
            at[k] = lines_[k].data() + positions_[k];
        }
        for (std::size_t i = 0; i < stretch; ++i) {
            const float x = in[i];
            const float feed = (x + x) * inputGain;  // the same signal feeds both channels
            float written[combs];
#pragma GCC unroll 16
            for (std::size_t k = 0; k < combs; ++k) {
                filter[k] = keep * at[k][i] + damp * filter[k];
                written[k] = feed + feedback * filter[k];
                at[k][i] = written[k];
            }
            for (std::size_t side = 0; side < 2; ++side) {
                const float* w = written + side * combCount;
                float y = ((w[0] + w[1]) + (w[2] + w[3])) + ((w[4] + w[5]) + (w[6] + w[7]));
#pragma GCC unroll 4
                for (std::size_t k = 0; k < allpassCount; ++k) {
                    float& slot = at[combs + side * allpassCount + k][i];
                    const float delayed = slot;
                    const float v = y + allpassGain * delayed;
                    slot = v;
                    y = -v + (1 + allpassGain) * delayed;
                }
                stereoOut[2 * i + side] = y;
            }
        }
        for (std::size_t k = 0; k < lines; ++k) {
            positions_[k] += stretch;
            if (positions_[k] == lines_[k].size()) positions_[k] = 0;
        }
        in += stretch;
        stereoOut += 2 * stretch;
        frames -= stretch;
    }

    for (std::size_t k = 0; k < combs; ++k) filters_[k] = filter[k];
}

}  // namespace quelm
