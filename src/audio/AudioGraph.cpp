/*
 * Renders on the output thread: it applies pending note changes from the main thread, renders in
 * chunks through the synthesiser and reverb, then publishes voice states back. Each chunk moves
 * the wet share and gain linearly from where the last chunk ended to the current targets.
 */
#include "audio/AudioGraph.h"

#include <algorithm>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace quelm {
namespace {

// The reverb's tails decay into subnormal numbers, which are slow on x86: flush them to zero while
// rendering, and leave the thread's mode as it was.
class FlushDenormals {
public:
#if defined(__SSE2__)
    // Saves the thread's mode and sets the flush bits on top of it; the destructor restores the
    // saved mode whenever render() returns.
    FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }
    ~FlushDenormals() { _mm_setcsr(saved_); }

private:
    unsigned int saved_;
#endif
};

}  // namespace

AudioGraph::AudioGraph(VoiceTable& voices, VoiceExchange& exchange, double brightness, float wetDryMix,
                       float outputVolume)
    : voices_(voices),
      exchange_(exchange),
      synth_(voices, brightness),
      wetDryMix_(wetDryMix),
      outputVolume_(outputVolume),
      wetShare_(wetDryMix / 100),
      gain_(outputVolume) {}

void AudioGraph::setWetDryMix(float percent) { wetDryMix_.store(percent, std::memory_order_relaxed); }

void AudioGraph::setOutputVolume(float volume) { outputVolume_.store(volume, std::memory_order_relaxed); }

void AudioGraph::render(float* stereo, std::size_t frames) {
    FlushDenormals flush;
    exchange_.applyPending(voices_);
    while (frames > 0) {
        // Chunks fit the stack buffers: 600 frames render as 256, 256 and 88. A zero-frame call
        // renders nothing, so a chunk never divides by zero frames.
        const std::size_t n = std::min(frames, chunkFrames);
        renderChunk(stereo, n);
        stereo += 2 * n;
        frames -= n;
    }
    exchange_.publish(voices_);
}

void AudioGraph::renderChunk(float* stereo, std::size_t frames) {
    float dry[chunkFrames];
    float wet[2 * chunkFrames];
    synth_.render(dry, frames);
    reverb_.processWet(dry, wet, frames);

    const float wetShare = std::clamp(wetDryMix_.load(std::memory_order_relaxed), 0.0f, 100.0f) / 100;
    const float gain = std::clamp(outputVolume_.load(std::memory_order_relaxed), 0.0f, 1.0f);
    const float wetStep = (wetShare - wetShare_) / static_cast<float>(frames);
    const float gainStep = (gain - gain_) / static_cast<float>(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // Reaches the target on the last frame: gain moving from 0.5 to 0 over 256 frames gives
        // 0.498 at frame 0 and 0 at frame 255.
        const float w = wetShare_ + wetStep * static_cast<float>(i + 1);
        const float g = gain_ + gainStep * static_cast<float>(i + 1);
        const float d = (1 - w) * dry[i];
        stereo[2 * i] = g * (d + w * wet[2 * i]);
        stereo[2 * i + 1] = g * (d + w * wet[2 * i + 1]);
    }
    wetShare_ = wetShare;
    gain_ = gain;
}

}  // namespace quelm
