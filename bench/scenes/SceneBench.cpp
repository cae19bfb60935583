// Frame cost of every built scene, steady state around t = 20 s with eight live clicks:
// Scene/<raw value>/<W>x<H>. `--threads N` sets the canvas's worker count (default: all cores).
// Beside wall time, cpu_ms is the CPU time of the whole process (every thread) per frame: the
// library's own CPU column counts only the calling thread.
//
// Entering a diorama as the window does, Entry/<raw value>/<W>x<H>/<cold|warmed>: the view is made
// and shown, then asked for a frame every 1/60 s until one is drawn. window_ms is the longest the
// asking thread was held by one call (what the window would freeze for), ready_ms the time until the
// first frame drawn. A cold entry is the first diorama drawn in the process (run each alone, with
// --benchmark_filter); a warmed one follows a 1 x 1 warming copy of the same diorama.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "bench/CpuTime.h"
#include "bench/ThreadsFlag.h"
#include "canvas/Surface.h"
#include "canvas/ThreadPool.h"
#include "core/Clock.h"
#include "core/InteractionState.h"
#include "core/MainQueue.h"
#include "scenes/common/SceneFactory.h"
#include "scenes/dioramas/DioramaScene.h"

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

// Whether anything but black is drawn.
bool drawn(const Surface& s) {
    const float* p = s.pixels();
    for (std::ptrdiff_t i = 0, n = static_cast<std::ptrdiff_t>(s.width()) * s.height() * 4; i < n; i += 4)
        if (p[i] > 0 || p[i + 1] > 0 || p[i + 2] > 0) return true;
    return false;
}

struct Entry {
    double windowMs = 0, readyMs = 0;
};

// A view entered, with what it needs while it lives.
struct Entered {
    ManualClock idle{0};
    ManualMainQueue queue{idle};  // no clicks: no delayed steps
    InteractionState interaction;
    std::unique_ptr<SceneView> view;
};

// Shows a new view of `kind` in `into` and asks it for frames as the window would until one is drawn.
Entry enter(SceneKind kind, Size size, Surface& target, Entered& into) {
    const Clock& clock = RealClock::shared();
    const double start = clock.now();
    Entry e;
    auto call = [&](const std::function<void()>& body) {
        const double from = clock.now();
        body();
        e.windowMs = std::max(e.windowMs, (clock.now() - from) * 1000);
    };
    call([&] {
        into.view = makeSceneView(kind, into.interaction, clock, into.queue);
        into.view->setViewSize(size);
        into.view->appear();
    });
    target.clear();
    for (;;) {
        call([&] { into.view->render(target, clock.now()); });
        if (drawn(target) || clock.now() - start > 60) break;
        std::this_thread::sleep_for(std::chrono::microseconds(16667));
    }
    e.readyMs = (clock.now() - start) * 1000;
    return e;
}

void entryBenchmark(benchmark::State& state, SceneKind kind, Size size, bool warmed) {
    DioramaScene::drawFramesAhead(true);  // frames ahead
    Surface target(static_cast<int>(size.width), static_cast<int>(size.height), 1, gPool);
    {
        // The window draws its first scene before any diorama appears: a frame of it first, so that what the
        // canvas makes once a process (its threads' scratch space) is made, as in the window.
        Entered first;
        first.view = makeSceneView(SceneKind::cosmicDrift, first.interaction, first.idle, first.queue);
        first.view->setViewSize(size);
        first.view->appear();
        first.view->render(target, 0);
    }
    // The warming copy stays, as the window keeps a neighbour it warmed: what it readied is kept with it.
    Entered warming;
    if (warmed) {
        Surface tiny(1, 1, 1, gPool);
        enter(kind, {1, 1}, tiny, warming);
    }
    double windowMs = 0, readyMs = 0;
    for (auto _ : state) {
        Entered entered;
        const Entry e = enter(kind, size, target, entered);
        windowMs = std::max(windowMs, e.windowMs);
        readyMs += e.readyMs;
    }
    state.counters["window_ms"] = windowMs;
    state.counters["ready_ms"] = benchmark::Counter(readyMs, benchmark::Counter::kAvgIterations);
    DioramaScene::drawFramesAhead(false);  // frames ahead
}

void registerEntries() {
    for (SceneKind kind : {SceneKind::medievalVillage3D, SceneKind::lateNightRerun3D, SceneKind::jeonjuNight3D})
        for (Size size : {Size{1024, 768}, Size{1920, 1080}})
            for (const bool warmed : {false, true}) {
                const std::string name = "Entry/" + std::string(kind.rawValue()) + "/" +
                                         std::to_string(static_cast<int>(size.width)) + "x" +
                                         std::to_string(static_cast<int>(size.height)) + (warmed ? "/warmed" : "/cold");
                benchmark::RegisterBenchmark(name.c_str(), entryBenchmark, kind, size, warmed)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(warmed ? 3 : 1)
                    ->UseRealTime();
            }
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
    registerEntries();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
