#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace quelm {

class AudioGraph;

// Where the graph's samples go. An output pulls from the graph on a thread of its own.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Begins pulling from `graph`; false (and nothing pulled) when no device will play it.
    virtual bool start(AudioGraph& graph) = 0;
    // Returns once `graph` will not be called again.
    virtual void stop() = 0;
};

// Makes the output for one start of the engine; an empty factory, or one that gives null, means
// no output can be had.
using AudioOutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

// An output pulled by hand on the caller's thread: for tests, benchmarks and rendering to a file.
// `failStart` makes its start fail as a missing device would.
class ManualAudioOutput final : public AudioOutput {
public:
    explicit ManualAudioOutput(bool failStart = false) : failStart_(failStart) {}

    bool start(AudioGraph& graph) override;
    void stop() override { graph_ = nullptr; }

    // Renders `frames` interleaved stereo frames; silence while not started.
    void pull(float* stereo, std::size_t frames);
    AudioGraph* graph() const { return graph_; }

private:
    bool failStart_;
    AudioGraph* graph_ = nullptr;
};

}  // namespace quelm
