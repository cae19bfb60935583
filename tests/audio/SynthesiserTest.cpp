#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/AudioGraph.h"
#include "audio/Synthesiser.h"
#include "audio/VoiceExchange.h"
#include "core/SplitMix64.h"

namespace quelm {
namespace {

constexpr double wrap = 200 * std::numbers::pi;

// The voice loop written out plainly, three sines per voice per frame, to hold the fast one to.
float referenceFrame(VoiceTable& v, double brightness) {
    double sum = 0;
    for (std::size_t k = 0; k < voiceCount; ++k) {
        double a = v.vAmp[k];
        const double g = v.vTarget[k];
        if (a <= 0.0001 && g <= 0) continue;
        if (g > 0 && a < g) {
            a = std::min(g, a + v.vAttackDelta[k]);
            if (a >= g) v.vTarget[k] = 0;
        } else if (a <= 0.0001) {
            v.vAmp[k] = 0;
            continue;
        } else {
            a = std::max(0.0, a - v.vReleaseDelta[k]);
        }
        v.vAmp[k] = a;
        double phi = v.vPhase[k];
        sum += a * (std::sin(phi) + 0.12 * brightness * std::sin(2 * phi) + 0.04 * brightness * std::sin(3 * phi));
        phi += 2 * std::numbers::pi * v.vFreq[k] / 44100;
        if (phi > wrap) phi -= wrap;
        v.vPhase[k] = phi;
    }
    return static_cast<float>(std::tanh(0.8 * sum));
}

VoiceTable oneVoice(double amp, double target, double attack, double release, double freq = 441, double phase = 0) {
    VoiceTable v;
    v.vFreq[0] = freq;
    v.vPhase[0] = phase;
    v.vAmp[0] = amp;
    v.vTarget[0] = target;
    v.vAttackDelta[0] = attack;
    v.vReleaseDelta[0] = release;
    return v;
}

float renderOne(Synthesiser& synth) {
    float sample = 0;
    synth.render(&sample, 1);
    return sample;
}

// Dyadic steps make the envelope exact: up by 1/16 to the peak of 1/2, then down by 1/8.
TEST(Synthesiser, RisesToThePeakThenFallsFromTheNextFrame) {
    VoiceTable v = oneVoice(0.25, 0.5, 0.0625, 0.125);
    Synthesiser synth(v, 0.2);
    const double step = 2 * std::numbers::pi * 441 / 44100;
    const std::vector<double> amps{0.3125, 0.375, 0.4375, 0.5, 0.375, 0.25, 0.125, 0};
    const std::vector<double> targets{0.5, 0.5, 0.5, 0, 0, 0, 0, 0};
    VoiceTable expected = v;
    for (std::size_t i = 0; i < amps.size(); ++i) {
        const float sample = renderOne(synth);
        const float reference = referenceFrame(expected, 0.2);
        EXPECT_EQ(v.vAmp[0], amps[i]) << "frame " << i;
        EXPECT_EQ(v.vTarget[0], targets[i]) << "frame " << i;
        EXPECT_NEAR(sample, reference, 1e-7) << "frame " << i;
        EXPECT_NEAR(v.vPhase[0], step * static_cast<double>(i + 1), 1e-12);
    }
    // The first frame sounds at phase 0, where every partial is zero.
    VoiceTable fresh = oneVoice(0.25, 0.5, 0.0625, 0.125);
    Synthesiser freshSynth(fresh, 0.2);
    EXPECT_EQ(renderOne(freshSynth), 0.0f);

    // At zero with no target the voice is silent: it costs nothing and its phase stays put.
    const double phase = v.vPhase[0];
    EXPECT_EQ(renderOne(synth), 0.0f);
    EXPECT_EQ(v.vAmp[0], 0);
    EXPECT_EQ(v.vPhase[0], phase);
}

TEST(Synthesiser, AFallEndsOnAResidueThatIsNeverCleared) {
    VoiceTable v = oneVoice(0.00015, 0, 0, 0.0001, 441, 1.0);
    Synthesiser synth(v, 0.1);
    float samples[100];
    synth.render(samples, 100);
    EXPECT_NEAR(v.vAmp[0], 0.00005, 1e-18);
    EXPECT_NEAR(v.vPhase[0], 1.0 + 2 * std::numbers::pi * 441 / 44100, 1e-12);  // one frame only
    EXPECT_NE(samples[0], 0.0f);
    for (int i = 1; i < 100; ++i) EXPECT_EQ(samples[i], 0.0f);
}

// A target at or below the residue that the voice already stands on: the voice is zeroed and
// skipped for that frame, then rises from zero.
TEST(Synthesiser, ATinyTargetBelowTheAmplitudeRestartsFromZero) {
    VoiceTable v = oneVoice(0.00008, 0.00005, 0.00001, 0.1, 441, 2.0);
    Synthesiser synth(v, 0.1);
    EXPECT_EQ(renderOne(synth), 0.0f);
    EXPECT_EQ(v.vAmp[0], 0);
    EXPECT_EQ(v.vPhase[0], 2.0);
    renderOne(synth);
    EXPECT_EQ(v.vAmp[0], 0.00001);
    EXPECT_GT(v.vPhase[0], 2.0);
}

TEST(Synthesiser, PhaseWrapsAtTwoHundredPi) {
    VoiceTable v = oneVoice(0.05, 0, 0, 1e-7, 4410, wrap - 0.3);
    Synthesiser synth(v, 0.1);
    const double step = 2 * std::numbers::pi * 4410 / 44100;  // 0.628...
    renderOne(synth);
    EXPECT_NEAR(v.vPhase[0], wrap - 0.3 + step - wrap, 1e-9);
    float samples[5000];
    synth.render(samples, 5000);
    EXPECT_GE(v.vPhase[0], 0);
    EXPECT_LE(v.vPhase[0], wrap);
}

// Eight voices in every state over ten seconds: the envelopes and phases match the plain loop
// exactly and the samples to within float rounding, through many chunks of the fast path.
TEST(Synthesiser, MatchesThePlainVoiceLoop) {
    SplitMix64 rng(99);
    VoiceTable fast;
    for (std::size_t k = 0; k < voiceCount; ++k) {
        fast.vFreq[k] = rangeDraw(rng, 36, 350);
        fast.vPhase[k] = rangeDraw(rng, 0, wrap);
        fast.vAmp[k] = k == 7 ? 0 : rangeDraw(rng, 0.0001, 0.11);
        fast.vTarget[k] = k % 2 == 0 ? rangeDraw(rng, 0.06, 0.11) : 0;
        fast.vAttackDelta[k] = 0.11 / (rangeDraw(rng, 1, 2.5) * 44100);
        fast.vReleaseDelta[k] = 0.11 / (rangeDraw(rng, 4, 9) * 44100);
    }
    VoiceTable plain = fast;
    Synthesiser synth(fast, 0.22);
    std::vector<float> samples(441000);
    synth.render(samples.data(), 300);  // an odd first request, then the rest
    synth.render(samples.data() + 300, samples.size() - 300);
    double worst = 0;
    for (float sample : samples) {
        const float reference = referenceFrame(plain, 0.22);
        worst = std::max(worst, std::abs(static_cast<double>(sample) - reference));
        ASSERT_GT(sample, -1.0f);
        ASSERT_LT(sample, 1.0f);
    }
    EXPECT_LT(worst, 1e-6);
    for (std::size_t k = 0; k < voiceCount; ++k) {
        EXPECT_EQ(fast.vAmp[k], plain.vAmp[k]) << k;
        EXPECT_EQ(fast.vTarget[k], plain.vTarget[k]) << k;
        EXPECT_EQ(fast.vPhase[k], plain.vPhase[k]) << k;
    }
}

TEST(Synthesiser, EightVoicesAtTheirLoudestStayInsideTheUnitRange) {
    VoiceTable v;
    for (std::size_t k = 0; k < voiceCount; ++k) {
        v.vFreq[k] = 110;  // all in phase: the largest possible sum
        v.vAmp[k] = 0.11;
        v.vReleaseDelta[k] = 1e-9;
    }
    Synthesiser synth(v, 0.22);
    std::vector<float> samples(4410);
    synth.render(samples.data(), samples.size());
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    EXPECT_GT(*low, -1.0f);
    EXPECT_LT(*high, 1.0f);
    EXPECT_GT(*high, 0.55f);
}

TEST(VoiceExchange, ANoteTakesItsVoiceOverAtOnce) {
    VoiceTable v = oneVoice(0.05, 0, 0, 1e-6, 200, 3.0);
    VoiceExchange exchange;
    exchange.postNote(0, {.frequency = 98, .peak = 0.08, .attackDelta = 1e-6, .releaseDelta = 2e-7});
    EXPECT_EQ(exchange.amplitude(0), 0.0001);  // not yet taken: counted at its start level
    exchange.applyPending(v);
    EXPECT_EQ(v.vFreq[0], 98);
    EXPECT_EQ(v.vPhase[0], 0);
    EXPECT_EQ(v.vAmp[0], 0.0001);
    EXPECT_EQ(v.vTarget[0], 0.08);
    EXPECT_EQ(v.vAttackDelta[0], 1e-6);
    EXPECT_EQ(v.vReleaseDelta[0], 2e-7);
    v.vAmp[0] = 0.0003;
    exchange.publish(v);
    EXPECT_EQ(exchange.amplitude(0), 0.0003);
    // Taken once only.
    v.vAmp[0] = 0.02;
    exchange.applyPending(v);
    EXPECT_EQ(v.vAmp[0], 0.02);
}

TEST(VoiceExchange, AFadeReleasesOnlyVoicesAboveTheThreshold) {
    VoiceTable v;
    v.vAmp = {0.05, 0.0008, 0.001, 0.0011, 0, 0, 0, 0};
    v.vTarget = {0, 0.07, 0, 0.09, 0, 0, 0, 0};
    v.vReleaseDelta = {1e-6, 1e-6, 1e-6, 1e-6, 0, 0, 0, 0};
    VoiceExchange exchange;
    exchange.postFade();
    exchange.applyPending(v);
    EXPECT_EQ(v.vTarget[0], 0);
    EXPECT_EQ(v.vReleaseDelta[0], 0.05 / 88200);
    EXPECT_EQ(v.vTarget[1], 0.07);  // just begun to rise: left to its own envelope
    EXPECT_EQ(v.vReleaseDelta[1], 1e-6);
    EXPECT_EQ(v.vReleaseDelta[2], 1e-6);
    EXPECT_EQ(v.vTarget[3], 0);
    EXPECT_EQ(v.vReleaseDelta[3], 0.0011 / 88200);
}

TEST(AudioGraph, DrySignalReachesBothChannelsAtTheOutputVolume) {
    VoiceTable graphVoices = oneVoice(0.08, 0, 0, 1e-7, 220, 0.5);
    VoiceTable plainVoices = graphVoices;
    VoiceExchange exchange;
    AudioGraph graph(graphVoices, exchange, 0.14, 0, 0.5f);
    Synthesiser plain(plainVoices, 0.14);
    std::vector<float> stereo(2 * 1000);
    std::vector<float> mono(1000);
    graph.render(stereo.data(), 1000);
    plain.render(mono.data(), 1000);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        ASSERT_EQ(stereo[2 * i], stereo[2 * i + 1]) << i;
        ASSERT_FLOAT_EQ(stereo[2 * i], 0.5f * mono[i]) << i;
    }
}

TEST(AudioGraph, AVolumeChangeGlidesOverOneChunkThenHolds) {
    VoiceTable voices = oneVoice(0.08, 0, 0, 1e-7, 220, 0.5);
    VoiceExchange exchange;
    AudioGraph graph(voices, exchange, 0.14, 80, 0.12f);
    std::vector<float> stereo(2 * 44100);
    graph.render(stereo.data(), 44100);
    graph.setOutputVolume(0);
    EXPECT_EQ(graph.outputVolume(), 0);
    graph.render(stereo.data(), AudioGraph::chunkFrames);
    EXPECT_NE(stereo[0], 0.0f);  // the first frames still glide down
    graph.render(stereo.data(), 44100);
    for (float s : stereo) ASSERT_EQ(s, 0.0f);
}

}  // namespace
}  // namespace quelm
