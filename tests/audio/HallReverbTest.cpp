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

TEST(HallReverb, WetPathIsPreDelayedAndRingsForSeconds) {
    HallReverb hall;
    std::vector<float> in(8 * 44100, 0.0f);
    in[0] = 1;
    std::vector<float> out(2 * in.size());
    hall.processWet(in.data(), out.data(), in.size());
    for (std::size_t i = 0; i < 2 * HallReverb::preDelayFrames; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    auto energy = [&](double from, double to) {
        double sum = 0;
        for (auto i = static_cast<std::size_t>(from * 44100); i < static_cast<std::size_t>(to * 44100); ++i) {
            sum += out[2 * i] * out[2 * i] + out[2 * i + 1] * out[2 * i + 1];
        }
        return sum;
    };
    // A large hall: the tail two to three seconds on is still clearly there, yet it decays.
    const double early = energy(0, 1);
    const double late = energy(2, 3);
    EXPECT_GT(late, early * 1e-4);
    EXPECT_LT(late, early * 0.1);
    EXPECT_LT(energy(7, 8), late);
    EXPECT_NE(out[2 * 5000], out[2 * 5000 + 1]);  // the two channels differ: a stereo space
}

}  // namespace
}  // namespace quelm
