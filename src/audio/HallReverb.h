#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace quelm {

// A large stone hall: 40 ms of pre-delay, then the Freeverb network (eight damped feedback combs
// in parallel and four allpasses in series per channel, the right channel's delays 23 frames
// longer), set near its largest room: a tail falls by 60 dB in about six seconds, as in a stone
// nave, and darkens as it fades.
// It computes what STK's FreeVerb computes for the same settings, laid out so that one frame
// costs a few nanoseconds instead of tens. Mono in, wet stereo out.
class HallReverb {
public:
    // Freeverb's room and damping controls, 0..1, tuned by measuring the decay and by listening.
    static constexpr double roomSize = 0.97;
    static constexpr double damping = 0.5;
    // 40 ms before the first reflection, as in a big space.
    static constexpr std::size_t preDelayFrames = 1764;
    // Brings a sustained tone's tail to about the level of the tone, so that a wet/dry
    // percentage means what it says.
    static constexpr float wetLevel = 1.25f;

    HallReverb();

    // The wet signal alone for `frames` mono samples, as interleaved stereo. Allocates nothing.
    void processWet(const float* in, float* stereoOut, std::size_t frames);
    // The network alone, without pre-delay or level: `frames` mono samples in, stereo out.
    void processNetwork(const float* in, float* stereoOut, std::size_t frames);

private:
    static constexpr std::size_t combCount = 8;
    static constexpr std::size_t allpassCount = 4;

    static constexpr std::size_t lineCount = 2 * combCount + 2 * allpassCount + 1;
    static constexpr std::size_t preDelayLine = lineCount - 1;

    // Every delay line, combs first (left then right), then allpasses (left then right), then the
    // pre-delay; each reads the sample written `length` frames ago where it writes the new one.
    std::array<std::vector<float>, lineCount> lines_;
    std::array<std::size_t, lineCount> positions_{};
    std::array<float, 2 * combCount> filters_{};  // the combs' damping low-passes
    float feedback_;
    float damp_;
};

}  // namespace quelm
