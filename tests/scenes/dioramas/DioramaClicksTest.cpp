// A click while the diorama thread draws a frame: the window's thread hands the tap and the delayed steps
// it queued to the graph and goes on at once; they act before the next frame, in order, each at its moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>

#include "canvas/Surface.h"
#include "diorama/ViewFrames.h"
#include "scenes/dioramas/JeonjuNight3DScene.h"
#include "scenes/dioramas/LateNightRerun3DScene.h"
#include "scenes/dioramas/MedievalVillage3DScene.h"

namespace quelm {
namespace {

using namespace diorama;

constexpr int W = 96, H = 64;

// How long a test waits for what must happen (a sanitised build on a software driver is slow), and for
// what must not need waiting for at all.
constexpr std::chrono::seconds kEventually{120}, kAtOnce{20};

// Holds the thread that advances a graph for as long as it is closed: a frame drawn for as long as the
// test likes.
class Gate {
public:
    // In the root's action, run before any other as the graph is advanced: counts the advance, looks at
    // the graph on the second, and holds it while the gate is closed.
    void pass() {
        std::unique_lock<std::mutex> lock(lock_);
        if (++passes_ == 2 && look_) look_();
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void lookOnSecondPass(std::function<void()> look) {
        const std::lock_guard<std::mutex> guard(lock_);
        look_ = std::move(look);
    }
    void open() {
        const std::lock_guard<std::mutex> guard(lock_);
        open_ = true;
        changed_.notify_all();
    }
    // Whether the graph has been advanced `n` times (waiting a while for it).
    bool passed(int n) {
        std::unique_lock<std::mutex> lock(lock_);
        return changed_.wait_for(lock, kEventually, [&] { return passes_ >= n; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::function<void()> look_;
    int passes_ = 0;
    bool open_ = false;
};

// A diorama whose every advance passes the gate.
template <typename Diorama>
class Gated final : public Diorama {
public:
    Gated(InteractionState& interaction, const Clock& clock, MainQueue& queue, Gate& gate)
        : Diorama(interaction, clock, queue), gate_(gate) {}

protected:
    void build(Scene& scene) override {
        Diorama::build(scene);
        scene.run(scene.root(), Action::custom(1e9, [&gate = gate_](Node&, double) { gate.pass(); }));
    }

private:
    Gate& gate_;
};

struct Case {
    const char* name;
    std::function<std::unique_ptr<DioramaScene>(InteractionState&, const Clock&, MainQueue&, Gate&)> make;
    bool warming;      // the 1 x 1 copy warmed beside a flat scene, not the view on screen
    double stepsFor;   // how long the main queue runs after the click, while the frame is held
    double nextFrame;  // the moment of the frame drawn after it
    // What the click and its steps did, as the graph is advanced for that frame (before its actions, as
    // the bedroom's shimmer, write over it).
    std::function<void(DioramaScene&)> check;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

template <typename Diorama>
std::unique_ptr<DioramaScene> make(InteractionState& interaction, const Clock& clock, MainQueue& queue, Gate& gate) {
    return std::make_unique<Gated<Diorama>>(interaction, clock, queue, gate);
}

// Grey at the click, then 0.12 s later a 0.1 s fade to the next channel: in the other order the screen
// would stay grey, and a step applied at another moment would not be halfway at 0.17 s.
void flashedThenTuned(DioramaScene& view) {
    const auto& bedroom = static_cast<LateNightRerun3DScene&>(view).coordinator();
    const Animatable<Rgb>& colour = bedroom.tvLight->light->color;
    EXPECT_EQ(colour.value(), bedroom.channelColors[1]);
    EXPECT_NEAR(colour.presented(0.17).g, (0.6f + bedroom.channelColors[1].g) / 2, 1e-5);
}

// The first house fades out over two seconds from the click, and smoke rises from it at 1.8 s.
void putOutWithSmoke(DioramaScene& view) {
    const Animatable<float>& intensity =
        static_cast<MedievalVillage3DScene&>(view).coordinator().windowLights.front()->light->intensity;
    EXPECT_EQ(intensity.value(), 0);
    ASSERT_GT(intensity.presented(0), 0);
    EXPECT_NEAR(intensity.presented(1), intensity.presented(0) / 2, 1e-3);
    const auto& nodes = view.graph()->root().children();
    EXPECT_EQ(std::count_if(
                  nodes.begin(), nodes.end(),
                  [](const auto& n) { return n->particleSystem && n->particleSystem->blending == Blending::alpha; }),
              1);
}

// One window toggles over 1.5 s from the click.
void oneWindowToggled(DioramaScene& view) {
    int toggled = 0;
    for (const auto& node : static_cast<JeonjuNight3DScene&>(view).coordinator().windowLights) {
        const Animatable<float>& intensity = node->light->intensity;
        if (intensity.presented(0) == intensity.value()) continue;
        ++toggled;
        EXPECT_NEAR(intensity.presented(0.75), (intensity.presented(0) + intensity.value()) / 2, 1e-3);
    }
    EXPECT_EQ(toggled, 1);
}

const Case kCases[] = {
    {"bedroom", make<LateNightRerun3DScene>, false, 0.12, 0.5, flashedThenTuned},
    {"bedroomWarming", make<LateNightRerun3DScene>, true, 0.12, 0.5, flashedThenTuned},
    {"village", make<MedievalVillage3DScene>, false, 1.8, 2.0, putOutWithSmoke},
    {"street", make<JeonjuNight3DScene>, false, 0, 0.5, oneWindowToggled},
};

class ClickWhileDrawn : public ::testing::TestWithParam<Case> {};

TEST_P(ClickWhileDrawn, TheWindowHandsItOverAtOnceAndItActsInOrderAtItsMoments) {
    const Case& c = GetParam();
    Gate gate;
    ManualClock clock{0};
    ManualMainQueue queue{clock};
    InteractionState interaction;
    DioramaScene::drawFramesAhead(true);
    const std::unique_ptr<DioramaScene> view = c.make(interaction, clock, queue, gate);
    DioramaScene::drawFramesAhead(false);
    Surface target(c.warming ? 1 : W, c.warming ? 1 : H, 1);
    view->setViewSize({double(target.width()), double(target.height())});
    view->appear();  // a warming copy readies its programs in a frame of its own
    if (!c.warming) view->render(target, 0);
    ASSERT_TRUE(gate.passed(1));  // the diorama thread holds the graph in that frame

    std::promise<void> handed;
    std::future<void> returned = handed.get_future();
    std::thread window([&] {
        interaction.registerTap({10, 10});
        queue.advance(c.stepsFor);
        handed.set_value();
    });
    const bool atOnce = returned.wait_for(kAtOnce) == std::future_status::ready;
    gate.open();
    window.join();
    EXPECT_TRUE(atOnce) << "the window's thread waited for the frame";

    clock.set(c.nextFrame + 5);  // what is handed over acts at its own moment, not when applied
    gate.lookOnSecondPass([&] { c.check(*view); });
    view->render(target, c.nextFrame);
    EXPECT_TRUE(gate.passed(2));
    ViewFrames::finishDrawing();
}

INSTANTIATE_TEST_SUITE_P(Dioramas, ClickWhileDrawn, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelm
