#include "audio/Synthesiser.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quelm {
namespace {

// tanh, by its odd series where the music mostly lies (one or two soft voices give |x| below
// 0.125): there the series' remainder is under 1e-12, far below a float's step.
inline double softClip(double x) {
    if (std::abs(x) >= 0.125) return std::tanh(x);
    const double x2 = x * x;
    return x * (1 + x2 * (-1.0 / 3 + x2 * (2.0 / 15 + x2 * (-17.0 / 315 + x2 * (62.0 / 2835)))));
}

}  // namespace

Synthesiser::Synthesiser(VoiceTable& voices, double brightness)
    : voices_(voices), brightness_(brightness), secondWeight_(0.12 * brightness), thirdWeight_(0.04 * brightness) {}

void Synthesiser::render(float* out, std::size_t frames) {
    while (frames > 0) {
        const std::size_t n = std::min(frames, chunkFrames);
        renderChunk(out, n);
        out += n;
        frames -= n;
    }
}

void Synthesiser::renderChunk(float* out, std::size_t frames) {
    double sum[chunkFrames] = {};
    for (std::size_t k = 0; k < voiceCount; ++k) addVoice(k, sum, frames);
    for (std::size_t i = 0; i < frames; ++i) {
        out[i] = static_cast<float>(softClip(0.8 * sum[i]));
    }
}

// One voice over one chunk, frame by frame in the order of the envelope rules. The sine comes from a
// phasor rotated once per frame and re-seeded from the stored phase at every chunk, which keeps one
// sine and one cosine per chunk instead of three sines per frame; the phase itself advances and
// wraps exactly as stored.
void Synthesiser::addVoice(std::size_t k, double* sum, std::size_t frames) {
    double a = voices_.vAmp[k];
    double g = voices_.vTarget[k];
    if (a <= silenceLevel && g <= 0) return;

    const double attack = voices_.vAttackDelta[k];
    const double release = voices_.vReleaseDelta[k];
    const double step = 2 * std::numbers::pi * voices_.vFreq[k] / sampleRate;
    const double stepSin = std::sin(step);
    const double stepCos = std::cos(step);
    double phase = voices_.vPhase[k];
    double s = std::sin(phase);
    double c = std::cos(phase);

    for (std::size_t i = 0; i < frames; ++i) {
        if (a <= silenceLevel && g <= 0) break;  // silent now, and nothing can wake it mid-chunk
        if (g > 0 && a < g) {
            a = std::min(g, a + attack);
            if (a >= g) g = 0;  // peaked: falls from the next frame on
        } else if (a <= silenceLevel) {
            a = 0;
            continue;
        } else {
            a = std::max(0.0, a - release);
        }
        const double sin2 = 2 * s * c;
        const double sin3 = s * (3 - 4 * s * s);
        sum[i] += a * (s + secondWeight_ * sin2 + thirdWeight_ * sin3);

        phase += step;
        if (phase > phaseWrap) phase -= phaseWrap;
        const double nextS = s * stepCos + c * stepSin;
        c = c * stepCos - s * stepSin;
        s = nextS;
    }

    voices_.vAmp[k] = a;
    voices_.vTarget[k] = g;
    voices_.vPhase[k] = phase;
}

}  // namespace quelm
