// The host's frame: composing its layers over a scene that costs nothing, and presenting it; and
// the whole frame as the window gets it with each built scene (Frame/<raw value>/<W>x<H>, @2x for
// a HiDPI window): the scene, the host's layers, the composition and the encode into the window's
// pixel format, everything but the copy to the display; beside it the same scene drawn alone
// (SceneInFrame/...), so that the difference is the host's share. cpu_ms is the CPU time of every
// thread per frame.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cstdio>
#include <string>

#include "app/FramePresenter.h"
#include "bench/CpuTime.h"
#include "bench/ThreadsFlag.h"
#include "canvas/Surface.h"
#include "canvas/ThreadPool.h"
#include "host/ContentView.h"
#include "scenes/common/SceneFactory.h"
#include "scenes/common/SceneView.h"

namespace quelm {
namespace {

class NoAudio final : public AudioEngine {
public:
    void start(std::string_view) override {}
    void changeMood(std::string_view) override {}
    bool isMuted() const override { return false; }
    void setMuted(bool) override {}
};

class NoSharing final : public SharingService {
public:
    bool isEnabled() const override { return false; }
    std::size_t connectedPeerCount() const override { return peers; }
    std::optional<std::string> receivedSceneID() const override { return std::nullopt; }
    void clearReceivedSceneID() override {}
    bool hasPendingInvitation() const override { return false; }
    void startSharing() override {}
    void stopSharing() override {}
    void acceptInvitation() override {}
    void declineInvitation() override {}
    void send(std::string_view) override {}
    std::size_t peers = 0;
};

// A scene that costs nothing but its fill, so the figures are the host's own work.
class FlatScene final : public SceneView {
public:
    void appear() override {}
    void setViewSize(Size) override {}
    void render(Surface& target, double) override { target.clear(Color::rgb(0.1, 0.12, 0.2)); }
};

enum class State { resting, crossfade, picker, about, glow };

// A host on manual clocks, with no music or sharing, showing the scenes `make` gives.
struct HostOnManualClocks {
    using Make = std::unique_ptr<SceneView> (*)(SceneKind, InteractionState&, const Clock&, MainQueue&);
    ManualClock clock{0};
    ManualMainQueue queue{clock};
    ManualClock wall{1000};
    NoAudio audio;
    NoSharing sharing;
    NotificationCenter notifications;
    ContentView host;

    explicit HostOnManualClocks(Make make)
        : host(HostEnvironment{clock, queue, wall, audio, sharing, notifications,
                               [this, make](SceneKind kind, InteractionState& interaction, const Clock& c) {
                                   return make(kind, interaction, c, queue);
                               },
                               nullptr}) {}
};

std::unique_ptr<SceneView> flatScene(SceneKind, InteractionState&, const Clock&, MainQueue&) {
    return std::make_unique<FlatScene>();
}

struct Bench : HostOnManualClocks {
    Bench(Size size, State state) : HostOnManualClocks(flatScene) {
        host.setViewSize(size);
        host.appear();
        if (state != State::glow) queue.advance(20);
        if (state == State::crossfade) {
            host.transitionToScene(SceneKind::mystify);
            queue.advance(1);
        }
        if (state == State::picker) host.showPickerBriefly(1e6);
        if (state == State::about) host.keyPressed(HostKey::character, U'?');
        queue.advance(1);
    }
};

void composeFrame(benchmark::State& st, State state) {
    const Size size{static_cast<double>(st.range(0)), static_cast<double>(st.range(1))};
    Bench b(size, state);
    Surface frame(static_cast<int>(size.width), static_cast<int>(size.height));
    for (auto _ : st) {
        b.clock.advance(1.0 / 60);
        b.wall.advance(1.0 / 60);
        b.host.render(frame);
        benchmark::DoNotOptimize(frame.pixels());
    }
}

// The finished frame to the window: encoded to the window's 8-bit format and copied into it.
void presentFrame(benchmark::State& st) {
    const int w = static_cast<int>(st.range(0)), h = static_cast<int>(st.range(1));
    Surface frame(w, h);
    frame.clear(Color::rgb(0.2, 0.3, 0.4));
    QImage backing(w, h, QImage::Format_RGB32);
    QImage image;
    for (auto _ : st) {
        presentFrame(frame, image);
        QPainter painter(&backing);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, image);
        benchmark::DoNotOptimize(backing.constBits());
    }
}

// A window resting on `kind`, after its launch and the crossfade to it.
struct SceneWindow : HostOnManualClocks {
    SceneWindow(SceneKind kind, Size size, double scale) : HostOnManualClocks(makeSceneView) {
        host.setViewSize(size, scale);
        host.appear();
        queue.advance(20);
        host.transitionToScene(kind);
        queue.advance(10);
    }
};

void wholeFrame(benchmark::State& st, SceneKind kind, Size size, double scale) {
    SceneWindow window(kind, size, scale);
    Surface frame(static_cast<int>(size.width * scale), static_cast<int>(size.height * scale), scale);
    QImage image;
    const ProcessCpuTime cpu;
    for (auto _ : st) {
        // As the window does it: the workers woken as the frame starts and let rest after it.
        frame.pool().wake();
        window.queue.advance(1.0 / 60);
        window.wall.advance(1.0 / 60);
        if (window.host.frameChanged(frame)) renderAndPresent(window.host, frame, image);
        benchmark::DoNotOptimize(image.constBits());
        frame.pool().rest();
    }
    reportCpuPerFrame(st, cpu);
}

// The scene alone, as the window's scene draws it, into a frame of the window's size: Frame minus
// this is the host's own share (its layers, the composition, the encode).
void sceneInFrame(benchmark::State& st, SceneKind kind, Size size, double scale) {
    SceneWindow window(SceneKind::cosmicDrift, size, scale);
    InteractionState interaction;
    auto scene = makeSceneView(kind, interaction, window.clock, window.queue);
    scene->setViewSize(size);
    scene->appear();
    window.queue.advance(10);
    Surface frame(static_cast<int>(size.width * scale), static_cast<int>(size.height * scale), scale);
    const ProcessCpuTime cpu;
    for (auto _ : st) {
        frame.pool().wake();
        window.queue.advance(1.0 / 60);
        scene->render(frame, window.clock.now());
        benchmark::DoNotOptimize(frame.pixels());
        frame.pool().rest();
    }
    reportCpuPerFrame(st, cpu);
}

const bool registeredFrames = [] {
    struct Window {
        Size size;
        double scale;
        const char* suffix;
    };
    bool blackShown = false;  // one scene not built yet: the window shows black
    for (SceneKind kind : SceneKind::allCases()) {
        InteractionState probe;
        ManualClock clock;
        ManualMainQueue queue(clock);
        if (!makeSceneView(kind, probe, clock, queue)) {
            if (blackShown) continue;
            blackShown = true;
        }
        for (const Window& w :
             {Window{{1024, 768}, 1, ""}, Window{{1920, 1080}, 1, ""}, Window{{1440, 900}, 2, "@2x"}}) {
            const std::string name = "Frame/" + std::string(kind.rawValue()) + "/" +
                                     std::to_string(static_cast<int>(w.size.width)) + "x" +
                                     std::to_string(static_cast<int>(w.size.height)) + w.suffix;
            benchmark::RegisterBenchmark(name.c_str(), wholeFrame, kind, w.size, w.scale)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0);
            if (!makeSceneView(kind, probe, clock, queue)) continue;
            benchmark::RegisterBenchmark(("SceneInFrame" + name.substr(5)).c_str(), sceneInFrame, kind, w.size, w.scale)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0);
        }
    }
    return true;
}();

#define SIZES ->Args({1024, 768})->Args({1920, 1080})->Unit(benchmark::kMillisecond)
BENCHMARK_CAPTURE(composeFrame, resting, State::resting) SIZES;
BENCHMARK_CAPTURE(composeFrame, crossfade, State::crossfade) SIZES;
BENCHMARK_CAPTURE(composeFrame, picker, State::picker) SIZES;
BENCHMARK_CAPTURE(composeFrame, about, State::about) SIZES;
BENCHMARK_CAPTURE(composeFrame, launchGlow, State::glow) SIZES;
BENCHMARK(presentFrame) SIZES;

}  // namespace
}  // namespace quelm

int main(int argc, char** argv) {
    // Our own flag first (as the scene benchmark's): the window's frame on a machine of N threads.
    const int threads = quelm::takeThreadsFlag(argc, argv);
    if (threads && !quelm::ThreadPool::sizeShared(threads)) {
        std::fprintf(stderr, "quelm-bench-host: the pool was already made; --threads cannot apply\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
