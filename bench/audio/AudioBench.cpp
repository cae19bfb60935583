#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/AmbientAudioEngine.h"
#include "core/Clock.h"
#include "core/MainQueue.h"

namespace quelm {
namespace {

constexpr std::size_t blockFrames = 512;

// One second of the whole chain (synthesiser, reverb, mix and volume) with notes arriving as they
// would, after a minute of warming so the voices and the reverb's tail are in their steady state.
void oneSecond(benchmark::State& state, const std::string& mood) {
    ManualClock clock;
    ManualMainQueue queue(clock);
    ManualAudioOutput* output = nullptr;
    AmbientAudioEngine engine(
        queue,
        [&] {
            auto made = std::make_unique<ManualAudioOutput>();
            output = made.get();
            return made;
        },
        7);
    engine.start(mood);
    std::vector<float> block(2 * blockFrames);
    auto renderSeconds = [&](double seconds) {
        const auto blocks = static_cast<std::size_t>(seconds * sampleRate / blockFrames);
        for (std::size_t b = 0; b < blocks; ++b) {
            output->pull(block.data(), blockFrames);
            queue.advance(blockFrames / sampleRate);
        }
    };
    renderSeconds(60);
    for (auto _ : state) {
        renderSeconds(1);
        benchmark::DoNotOptimize(block.data());
    }
}

void registerMoods() {
    for (const Mood& mood : moods()) {
        const std::string name(mood.name);
        benchmark::RegisterBenchmark(("Audio/OneSecond/" + name).c_str(), [name](benchmark::State& state) {
            oneSecond(state, name);
        })->Unit(benchmark::kMillisecond);
    }
}

}  // namespace
}  // namespace quelm

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    quelm::registerMoods();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
