// The dioramas' threads when memory runs out on one of them: a change to a graph that fails leaves the
// graph as it was for the changes after it, a frame a tool waits for fails in the tool, and the window's
// diorama thread goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../DioramaFixture.h"
#include "FailingAllocations.h"
#include "canvas/Surface.h"
#include "core/Clock.h"
#include "diorama/Renderer.h"
#include "diorama/Scene.h"
#include "diorama/ViewFrames.h"
#include "scenes/common/SceneFactory.h"
#include "scenes/dioramas/DioramaScene.h"

namespace quelm {
namespace {

using namespace diorama;
using testing::eventually;
using testing::FailingAllocations;

constexpr int W = 64, H = 48;

// Holds a graph on a thread of its own, as the diorama thread does while it draws, until let go.
class HeldElsewhere {
public:
    explicit HeldElsewhere(SharedGraph& graph)
        : thread_([this, &graph] {
              const SharedGraph::Held held = graph.hold();
              std::unique_lock<std::mutex> guard(lock_);
              holding_ = true;
              changed_.notify_all();
              changed_.wait(guard, [this] { return letGo_; });
          }) {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [this] { return holding_; });
    }
    ~HeldElsewhere() { letGo(); }
    HeldElsewhere(const HeldElsewhere&) = delete;
    HeldElsewhere& operator=(const HeldElsewhere&) = delete;

    void letGo() {
        if (!thread_.joinable()) return;
        {
            const std::lock_guard<std::mutex> guard(lock_);
            letGo_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool holding_ = false, letGo_ = false;
    std::thread thread_;
};

struct Graph {
    ManualClock clock{0};
    std::shared_ptr<Scene> scene = std::make_shared<Scene>(clock);
    SharedGraph shared{scene};
    // What the changes saw: which ran, and the graph's time as each did.
    std::vector<std::pair<std::string, double>> seen;

    SharedGraph::Change noting(const std::string& name) {
        return [this, name](Scene& s) { seen.emplace_back(name, s.now()); };
    }
};

TEST(DioramaThreadsWhenMemoryRunsOut, AChangeThatFailsLeavesTheGraphsTimeAndTheChangesAfterIt) {
    Graph g;
    {
        HeldElsewhere held(g.shared);
        g.clock.set(1);
        g.shared.change([](Scene& s) {
            const FailingAllocations failing(0, FailingAllocations::Only::onceOnThisThread);
            s.root().addChild(Node::make());
        });
        g.clock.set(2);
        g.shared.change(g.noting("after"));
    }
    g.clock.set(5);
    EXPECT_THROW(static_cast<void>(g.shared.hold()), std::bad_alloc);
    EXPECT_EQ(g.scene->now(), 5);
    EXPECT_TRUE(g.scene->root().children().empty());
    // The change handed over after the one that failed is still applied, at its own moment.
    static_cast<void>(g.shared.hold());
    EXPECT_EQ(g.seen, (std::vector<std::pair<std::string, double>>{{"after", 2}}));
    EXPECT_EQ(g.scene->now(), 5);
}

TEST(DioramaThreadsWhenMemoryRunsOut, AChangeHandedOverFromInsideAChangeWaitsItsTurn) {
    Graph g;
    {
        HeldElsewhere held(g.shared);
        g.clock.set(1);
        g.shared.change([&g](Scene& s) {
            g.seen.emplace_back("first", s.now());
            g.shared.change(g.noting("from inside the first"));
            g.seen.emplace_back("first, done", s.now());
        });
        g.clock.set(2);
        g.shared.change(g.noting("second"));
    }
    g.clock.set(5);
    static_cast<void>(g.shared.hold());
    EXPECT_EQ(g.seen, (std::vector<std::pair<std::string, double>>{
                          {"first", 1}, {"first, done", 1}, {"second", 2}, {"from inside the first", 1}}));
    EXPECT_EQ(g.scene->now(), 5);
}

// Makes the next allocation on the thread that advances the graph fail, once `arm` is set: the root's action
// runs there as the graph is brought to the frame's moment.
struct FailOnTheDrawingThread {
    std::atomic<bool> armed{false};
    std::optional<FailingAllocations> failing;

    void addTo(Scene& scene) {
        scene.run(scene.root(), Action::custom(1e9, [this](Node&, double) {
                      if (armed.exchange(false)) failing.emplace(0, FailingAllocations::Only::onceOnThisThread);
                  }));
    }
};

bool anyLight(const float* rgba, std::size_t count) {
    for (std::size_t i = 0; i < count; i += 4)
        if (rgba[i] + rgba[i + 1] + rgba[i + 2] > 0) return true;
    return false;
}

// The village, with the next allocation on the thread that draws it made to fail on demand.
struct FailingVillage {
    ManualClock clock{0};
    ManualMainQueue queue{clock};
    InteractionState interaction;
    std::unique_ptr<SceneView> view = makeSceneView(SceneKind::medievalVillage3D, interaction, clock, queue);
    FailOnTheDrawingThread fail;

    FailingVillage() {
        view->appear();
        fail.addTo(*graph());
    }
    std::shared_ptr<Scene> graph() { return static_cast<DioramaScene&>(*view).graph(); }
};

// A tool waits for its frame: memory that runs out as the diorama thread draws it is the tool's failure, not
// a black picture; the next frame is drawn whole.
TEST(DioramaThreadsWhenMemoryRunsOut, AFrameAToolWaitsForFailsInTheTool) {
    Renderer::chooseLook(Renderer::Look::full);
    FailingVillage village;
    Surface frame(W, H, 1);
    village.fail.armed = true;
    EXPECT_THROW(village.view->render(frame, 1), std::bad_alloc);
    village.fail.failing.reset();
    ASSERT_NO_THROW(village.view->render(frame, 1));
    EXPECT_TRUE(anyLight(frame.pixels(), W * H * 4));
    Renderer::chooseLook(Renderer::Look::automatic);
}

// The window's frames are drawn ahead: memory that runs out as one is drawn leaves the frame drawn before it
// standing in, and the diorama thread, with the process, going on to draw the next.
TEST(DioramaThreadsWhenMemoryRunsOut, TheWindowsDioramaThreadOutlivesAFrameThatFails) {
    FailingVillage village;
    FailOnTheDrawingThread& fail = village.fail;
    ViewFrames frames(std::make_shared<SharedGraph>(village.graph()), 0, {});
    std::vector<float> before(W * H * 4), standIn(W * H * 4), after(W * H * 4);
    frames.request(1, W, H);
    ASSERT_TRUE(eventually([&] { return frames.idle() && frames.hasFrame(W, H); }));
    ASSERT_TRUE(frames.takeLatest(W, H, before.data(), {}));

    fail.armed = true;
    frames.request(2, W, H);
    ASSERT_TRUE(eventually([&] { return frames.idle() && frames.failed(); }));
    fail.failing.reset();
    ASSERT_TRUE(frames.takeLatest(W, H, standIn.data(), {}));
    EXPECT_EQ(standIn, before);

    frames.request(3, W, H);
    ASSERT_TRUE(eventually([&] { return frames.idle() && !frames.failed(); }));
    ASSERT_TRUE(frames.takeLatest(W, H, after.data(), {}));
    EXPECT_TRUE(anyLight(after.data(), after.size()));
}

}  // namespace
}  // namespace quelm
