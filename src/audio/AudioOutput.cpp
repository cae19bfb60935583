/*
 * Lets the caller pull samples by hand: start() records the graph unless it was made to fail, and
 * pull() renders from that graph or fills silence.
 */
#include "audio/AudioOutput.h"

#include <algorithm>

#include "audio/AudioGraph.h"

namespace quelm {

bool ManualAudioOutput::start(AudioGraph& graph) {
    if (failStart_) return false;
    graph_ = &graph;
    return true;
}

void ManualAudioOutput::pull(float* stereo, std::size_t frames) {
    if (graph_ == nullptr) {
        std::fill(stereo, stereo + 2 * frames, 0.0f);
        return;
    }
    graph_->render(stereo, frames);
}

}  // namespace quelm
