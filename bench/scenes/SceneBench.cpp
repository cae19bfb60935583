// Frame cost of every built scene, steady state around t = 20 s with eight live clicks:
// Scene/<raw value>/<W>x<H>. `--threads N` sets the canvas's worker count (default: all cores).
// Beside wall time, cpu_ms is the CPU time of the whole process (every thread) per frame: the
// library's own CPU column counts only the calling thread.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/CpuTime.h"
#include "bench/ThreadsFlag.h"
#include "canvas/Surface.h"
#include "canvas/ThreadPool.h"
#include "core/Clock.h"
#include "core/InteractionState.h"
#include "core/MainQueue.h"
#include "scenes/common/SceneFactory.h"

using namespace quelm;

namespace {

ThreadPool* gPool = nullptr;  // nullptr: the shared pool, one thread per core

void frameBenchmark(benchmark::State& state, SceneKind kind, Size size) {
    ManualClock clock(0);
    ManualMainQueue queue(clock);
    InteractionState interaction;
    auto scene = makeSceneView(kind, interaction, clock, queue);
    scene->setViewSize(size);
    scene->appear();
    // Eight clicks just before the measured frames, spread over the view, so every tap effect is live.
    for (int k = 0; k < 8; ++k) {
        queue.advance(18.5 + 0.1 * k - clock.now());
        interaction.registerTap({size.width * (0.15 + 0.1 * k), size.height * (0.3 + 0.05 * (k % 4))});
    }
    // The growing city at its full 80 buildings: each further click adds one until the cap.
    if (kind == SceneKind::greetingTheDay)
        for (int k = 0; k < 80; ++k) interaction.registerTap({0, 0});
    Surface target(static_cast<int>(size.width), static_cast<int>(size.height), 1, gPool);
    double t = 20;
    const ProcessCpuTime cpu;
    for (auto _ : state) {
        clock.set(t);
        scene->render(target, t);
        benchmark::DoNotOptimize(target.pixels());
        t += 1.0 / 60;
        if (t > 21) t = 20;  // stay in the window where the clicks are alive
    }
    reportCpuPerFrame(state, cpu);
}

void registerScenes() {
    for (SceneKind kind : SceneKind::allCases()) {
        InteractionState probe;
        ManualClock clock;
        ManualMainQueue queue(clock);
        if (!makeSceneView(kind, probe, clock, queue)) continue;
        for (Size size : {Size{1024, 768}, Size{1920, 1080}}) {
            const std::string name = "Scene/" + std::string(kind.rawValue()) + "/" +
                                     std::to_string(static_cast<int>(size.width)) + "x" +
                                     std::to_string(static_cast<int>(size.height));
            benchmark::RegisterBenchmark(name.c_str(), frameBenchmark, kind, size)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Our own flag first; the rest belongs to the benchmark library.
    std::unique_ptr<ThreadPool> pool;
    if (const int threads = takeThreadsFlag(argc, argv)) {
        pool = std::make_unique<ThreadPool>(threads);
        gPool = pool.get();
    }
    benchmark::Initialize(&argc, argv);
    registerScenes();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
