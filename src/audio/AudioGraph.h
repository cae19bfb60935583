#pragma once

#include <atomic>
#include <cstddef>

#include "audio/HallReverb.h"
#include "audio/Synthesiser.h"
#include "audio/VoiceExchange.h"

namespace quelm {

// The running signal path: synthesiser, hall reverb at the mood's wet/dry mix, output volume.
// `render` runs on the output's thread and allocates nothing, takes no lock and never waits; the
// setters run on the main thread and reach it through atomics. Level changes glide over one
// chunk of frames so a mute or a new mix does not click.
class AudioGraph {
public:
    // Frames rendered per step; also the length of a level glide.
    static constexpr std::size_t chunkFrames = 256;

    AudioGraph(VoiceTable& voices, VoiceExchange& exchange, double brightness, float wetDryMix, float outputVolume);

    // Main thread.
    void setWetDryMix(float percent);
    void setOutputVolume(float volume);
    float wetDryMix() const { return wetDryMix_.load(std::memory_order_relaxed); }
    float outputVolume() const { return outputVolume_.load(std::memory_order_relaxed); }
    double brightness() const { return synth_.brightness(); }

    // Output thread: `frames` interleaved stereo frames at 44,100 Hz.
    void render(float* stereo, std::size_t frames);

private:
    void renderChunk(float* stereo, std::size_t frames);

    VoiceTable& voices_;
    VoiceExchange& exchange_;
    Synthesiser synth_;
    HallReverb reverb_;
    std::atomic<float> wetDryMix_;
    std::atomic<float> outputVolume_;
    // Output thread only: the levels where the last chunk ended.
    float wetShare_;
    float gain_;
};

}  // namespace quelm
