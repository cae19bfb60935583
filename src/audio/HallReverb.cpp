/*
 * Runs a Freeverb-style hall reverb on a mono stream. The constructor sizes twenty-five delay
 * lines and fixes the feedback and damping from the header's constants. processWet passes the
 * input through the pre-delay ring, runs processNetwork on the delayed samples, and scales the
 * stereo result by wetLevel. All state lives in lines_, positions_ and filters_, so consecutive
 * calls continue one stream and nothing is allocated after construction.
 */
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
// The controls map to comb feedback 0.7 ... 0.98 and to a damping pole 0 ... 0.4.
constexpr double feedbackFloor = 0.7;
constexpr double feedbackRange = 0.28;
constexpr double dampingRange = 0.4;

// Four combs side by side: plain vector arithmetic that every target compiles to its own SIMD.
using Lanes = float __attribute__((vector_size(16)));
// Lanes holds four floats; splat copies one value into every lane.
inline Lanes splat(float v) { return Lanes{v, v, v, v}; }

}  // namespace

// feedback_ works out to 0.97 × 0.28 + 0.7 = 0.9716 and damp_ to 0.5 × 0.4 = 0.2, so each comb's
// low-pass takes 0.8 of the delayed sample and 0.2 of its previous value.
HallReverb::HallReverb()
    : feedback_(static_cast<float>(roomSize * feedbackRange + feedbackFloor)),
      damp_(static_cast<float>(damping * dampingRange)) {
    for (std::size_t k = 0; k < combCount; ++k) {
        lines_[k].assign(combLengths[k], 0.0f);
        // Each right line is 23 frames longer than its left twin: comb 0 is 1617 frames on the
        // left and 1640 on the right. This index layout must match the groups that processNetwork
        // reads.
        lines_[combCount + k].assign(combLengths[k] + stereoSpread, 0.0f);
    }
    for (std::size_t k = 0; k < allpassCount; ++k) {
        lines_[2 * combCount + k].assign(allpassLengths[k], 0.0f);
        lines_[2 * combCount + allpassCount + k].assign(allpassLengths[k] + stereoSpread, 0.0f);
    }
    // The line starts zero-filled, so processWet's first 1764 frames read silence before any input
    // comes back out.
    lines_[preDelayLine].assign(preDelayFrames, 0.0f);
}

void HallReverb::processWet(const float* in, float* stereoOut, std::size_t frames) {
    constexpr std::size_t chunk = 256;
    float delayed[chunk];
    float* line = lines_[preDelayLine].data();
    const std::size_t length = lines_[preDelayLine].size();
    while (frames > 0) {
        // Chunks of 256 frames keep `delayed` on the stack, and a frame count of zero does
        // nothing.
        const std::size_t n = frames < chunk ? frames : chunk;
        std::size_t position = positions_[preDelayLine];
        for (std::size_t i = 0; i < n; ++i) {
            // The sample is read before the slot is overwritten, so it is the input from exactly
            // `length` frames earlier.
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
// with the sixteen combs' filters four to a vector in locals (writing through the delay lines
// could otherwise alias them).
void HallReverb::processNetwork(const float* in, float* stereoOut, std::size_t frames) {
    constexpr std::size_t combs = 2 * combCount;
    constexpr std::size_t lines = 2 * combCount + 2 * allpassCount;
    Lanes filter[combs / 4];
    // Comb k goes to lane k % 4 of group k / 4, so groups 0 and 1 hold the left combs and groups 2
    // and 3 the right ones.
    for (std::size_t k = 0; k < combs; ++k) filter[k / 4][k % 4] = filters_[k];
    const Lanes keep = splat(1 - damp_);
    const Lanes damp = splat(damp_);
    const Lanes feedback = splat(feedback_);

    while (frames > 0) {
        // A stretch ends where the first of the 24 network lines would wrap; the pre-delay line is
        // not among them. Every position stays below its length, so a stretch is at least one
        // frame. For example, a 225-frame line at position 220 caps the stretch at 5 frames.
        std::size_t stretch = frames;
        float* at[lines];
        for (std::size_t k = 0; k < lines; ++k) {
            stretch = std::min(stretch, lines_[k].size() - positions_[k]);
            at[k] = lines_[k].data() + positions_[k];
        }
        for (std::size_t i = 0; i < stretch; ++i) {
            const float x = in[i];
            // An input sample of 1 feeds 2 × 0.015 = 0.03 into every comb.
            const Lanes feed = splat((x + x) * inputGain);  // the same signal feeds both channels
            Lanes written[combs / 4];
            for (std::size_t g = 0; g < combs / 4; ++g) {
                float* const* line = at + 4 * g;
                const Lanes delayed = {line[0][i], line[1][i], line[2][i], line[3][i]};
                // A one-pole low-pass on the delayed sample; the value written back is the input
                // feed plus 0.9716 times that filtered sample.
                filter[g] = keep * delayed + damp * filter[g];
                written[g] = feed + feedback * filter[g];
                line[0][i] = written[g][0];
                line[1][i] = written[g][1];
                line[2][i] = written[g][2];
                line[3][i] = written[g][3];
            }
            const Lanes left = written[0] + written[1];
            const Lanes right = written[2] + written[3];
            // Each channel is the sum of its eight combs' newly written values, added in pairs.
            float y[2] = {(left[0] + left[1]) + (left[2] + left[3]), (right[0] + right[1]) + (right[2] + right[3])};
            for (std::size_t side = 0; side < 2; ++side) {
#pragma GCC unroll 4
                for (std::size_t k = 0; k < allpassCount; ++k) {
                    float& slot = at[combs + side * allpassCount + k][i];
                    const float delayed = slot;
                    const float v = y[side] + allpassGain * delayed;
                    slot = v;
                    // Algebraically, y becomes delayed − y. With y = 1 and delayed = 0.2, the slot
                    // stores v = 1.1, and −1.1 + 1.5 × 0.2 = −0.8 goes on to the next allpass.
                    y[side] = -v + (1 + allpassGain) * delayed;
                }
                stereoOut[2 * i + side] = y[side];
            }
        }
        for (std::size_t k = 0; k < lines; ++k) {
            positions_[k] += stretch;
            // A stretch never passes a line's end, so reaching exactly the length is the only case
            // that wraps.
            if (positions_[k] == lines_[k].size()) positions_[k] = 0;
        }
        in += stretch;
        stereoOut += 2 * stretch;
        frames -= stretch;
    }

    // The filters are stored back so that the next call continues from the state where this one
    // stopped.
    for (std::size_t k = 0; k < combs; ++k) filters_[k] = filter[k / 4][k % 4];
}

}  // namespace quelm
