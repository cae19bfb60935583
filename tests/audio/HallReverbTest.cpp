#include <gtest/gtest.h>

#include <FreeVerb.h>

#include <cmath>
#include <vector>

#include "audio/HallReverb.h"
#include "core/SplitMix64.h"

namespace quelm {
namespace {

// Three seconds of a click then soft noise: long enough for every delay line to wrap many times.
std::vector<float> testSignal() {
    std::vector<float> signal(3 * 44100);
    SplitMix64 rng(5);
    signal[0] = 1;
    for (std::size_t i = 20000; i < 60000; ++i) signal[i] = static_cast<float>(rangeDraw(rng, -0.3, 0.3));
    return signal;
}

// The hall's network is Freeverb as STK builds it; hold it to STK's own for the same settings.
TEST(HallReverb, NetworkMatchesStkFreeVerb) {
    stk::FreeVerb verb;
    verb.setEffectMix(1.0);
    verb.setRoomSize(HallReverb::roomSize);
    verb.setDamping(HallReverb::damping);
    verb.setWidth(1.0);
    HallReverb hall;

    const std::vector<float> signal = testSignal();
    std::vector<float> ours(2 * signal.size());
    hall.processNetwork(signal.data(), ours.data(), signal.size());
    double worst = 0;
    double loudest = 0;
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const double left = verb.tick(signal[i], signal[i], 0);
        const double right = verb.lastOut(1);
        worst = std::max({worst, std::abs(left - ours[2 * i]), std::abs(right - ours[2 * i + 1])});
        loudest = std::max(loudest, std::abs(left));
    }
    EXPECT_GT(loudest, 0.05);
    EXPECT_LT(worst, 1e-4 * loudest);
}

// The impulse response of a large stone hall: silent through the pre-delay, then a tail whose
// reverberation time (from the decay between -5 and -35 dB, doubled) is several seconds.
TEST(HallReverb, WetPathIsPreDelayedAndRingsForSeconds) {
    HallReverb hall;
    std::vector<float> in(10 * 44100, 0.0f);
    in[0] = 1;
    std::vector<float> out(2 * in.size());
    hall.processWet(in.data(), out.data(), in.size());
    for (std::size_t i = 0; i < 2 * HallReverb::preDelayFrames; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_NE(out[2 * 5000], out[2 * 5000 + 1]);  // the two channels differ: a stereo space

    std::vector<double> remaining(in.size());  // energy still to come, from each frame on
    double sum = 0;
    for (std::size_t i = in.size(); i-- > 0;) {
        sum += static_cast<double>(out[2 * i]) * out[2 * i] + static_cast<double>(out[2 * i + 1]) * out[2 * i + 1];
        remaining[i] = sum;
    }
    auto secondsTo = [&](double decibels) {
        std::size_t i = 0;
        while (i < remaining.size() && 10 * std::log10(remaining[i] / remaining[0]) > decibels) ++i;
        return static_cast<double>(i) / 44100;
    };
    const double reverberationTime = 2 * (secondsTo(-35) - secondsTo(-5));
    EXPECT_GT(reverberationTime, 5.0);
    EXPECT_LT(reverberationTime, 7.5);
}

}  // namespace
}  // namespace quelm
