#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "audio/AmbientAudioEngine.h"
#include "core/Clock.h"
#include "core/MainQueue.h"

namespace quelm {
namespace {

// Pulls the graph as fast as it can on a thread of its own, as a sound device's thread would.
class ThreadedOutput final : public AudioOutput {
public:
    explicit ThreadedOutput(std::atomic<long>& loudFrames) : loudFrames_(loudFrames) {}
    ~ThreadedOutput() override { stop(); }

    bool start(AudioGraph& graph) override {
        running_ = true;
        thread_ = std::thread([this, &graph] {
            std::vector<float> block(2 * 512);
            while (running_.load(std::memory_order_acquire)) {
                graph.render(block.data(), 512);
                for (float s : block) {
                    if (std::abs(s) > 1e-4f) loudFrames_.fetch_add(1, std::memory_order_relaxed);
                }
            }
        });
        return true;
    }

    void stop() override {
        running_.store(false, std::memory_order_release);
        if (thread_.joinable()) thread_.join();
    }

private:
    std::atomic<long>& loudFrames_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

// The main thread plays notes, changes mood, mutes, restarts and stops while another thread
// renders without pause: the exchange between them carries the notes, and nothing waits or races.
TEST(ThreadedRender, TheMainThreadPlaysWhileAnotherRenders) {
    ManualClock clock;
    ManualMainQueue queue(clock);
    std::atomic<long> loudFrames{0};
    AmbientAudioEngine engine(
        queue, [&] { return std::make_unique<ThreadedOutput>(loudFrames); }, 77);
    const char* names[] = {"warm", "cool", "cosmic", "earthy", "dreamy", "mystical"};
    engine.start("earthy");
    for (int round = 0; round < 300; ++round) {
        queue.advance(1.5);  // notes arrive far faster than the render thread plays them
        if (round % 7 == 0) engine.changeMood(names[round % 6]);
        if (round % 11 == 0) engine.toggleMuted();
        if (round % 97 == 0) engine.start(names[(round / 97) % 6]);
        std::this_thread::yield();
    }
    engine.setMuted(false);
    engine.start("warm");  // its first note sounds at once
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (loudFrames.load() == 0 && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    EXPECT_GT(loudFrames.load(), 0);
    engine.stop();
    EXPECT_FALSE(engine.isPlaying());
    EXPECT_EQ(engine.voices().vAmp, (std::array<double, voiceCount>{}));
}

}  // namespace
}  // namespace quelm
