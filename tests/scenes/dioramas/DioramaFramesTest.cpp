// Frames drawn ahead on the diorama thread: what the asking thread sees while a frame is drawn,
// after it is, and when a view goes while its frame is still being drawn.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "DioramaFixture.h"
#include "canvas/Surface.h"
#include "diorama/GlContext.h"
#include "diorama/ViewFrames.h"
#include "scenes/common/SceneFactory.h"
#include "scenes/dioramas/DioramaScene.h"
#include "scenes/dioramas/LateNightRerun3DScene.h"

namespace quelm {
namespace {

using namespace diorama;

constexpr int W = 96, H = 64;

using testing::eventually;

struct Built {
    ManualClock clock{0};
    ManualMainQueue queue{clock};
    InteractionState interaction;
    std::unique_ptr<SceneView> view;

    explicit Built(SceneKind kind) : view(makeSceneView(kind, interaction, clock, queue)) { view->appear(); }
    std::shared_ptr<Scene> scene() { return static_cast<DioramaScene&>(*view).graph(); }
    // The graph shared with a view's frames, as a view shares it.
    std::shared_ptr<SharedGraph> graph() { return std::make_shared<SharedGraph>(scene()); }
};

TEST(DioramaFrames, AFrameDrawnAheadHasThePixelsOfOneDrawnAtOnce) {
    // Not the bedroom: its lamp flickers by a random draw on every frame, even one of the same moment.
    for (const SceneKind kind : {SceneKind::medievalVillage3D, SceneKind::jeonjuNight3D}) {
        SCOPED_TRACE(kind.rawValue());
        Built built(kind);
        ViewFrames frames(built.graph(), 0, {});
        std::vector<float> atOnce(W * H * 4), ahead(W * H * 4, -1.f);
        ASSERT_TRUE(frames.renderNow(2.5, W, H, atOnce.data(), {}));
        EXPECT_FALSE(frames.takeLatest(W, H, ahead.data(), {}));  // drawn at once is not drawn ahead
        frames.request(2.5, W, H);
        ASSERT_TRUE(eventually([&] { return frames.idle(); }));
        EXPECT_FALSE(frames.takeLatest(W + 1, H, ahead.data(), {}));  // a frame of another size
        ASSERT_TRUE(frames.takeLatest(W, H, ahead.data(), {}));
        EXPECT_EQ(ahead, atOnce);
    }
}

TEST(DioramaFrames, TheAskingThreadNeverWaitsAndTheLatestRequestWins) {
    Built built(SceneKind::jeonjuNight3D);
    const auto graph = built.graph();
    ViewFrames frames(graph, 0, {});
    std::vector<float> pixels(W * H * 4);
    {
        // While the graph is held elsewhere, no frame can be drawn: asking returns at once, with nothing
        // to show.
        const SharedGraph::Held held = graph->hold();
        for (int k = 0; k < 3; ++k) {
            frames.request(1 + k, W / 2, H / 2);
            EXPECT_FALSE(frames.takeLatest(W / 2, H / 2, pixels.data(), {}));
        }
        frames.request(4, W, H);
        EXPECT_FALSE(frames.idle());
    }
    ASSERT_TRUE(eventually([&] { return frames.idle(); }));
    EXPECT_TRUE(frames.takeLatest(W, H, pixels.data(), {}));
    std::vector<float> expected(W * H * 4);
    ASSERT_TRUE(frames.renderNow(4, W, H, expected.data(), {}));
    EXPECT_EQ(pixels, expected);
}

// A view no longer shown (only warmed, or hidden) gives back its renderer, and shows its last frame
// until a new one is drawn when it is shown again.
TEST(DioramaFrames, AViewLeftAloneLetsItsRendererGoAndStillShowsItsLastFrame) {
    Built built(SceneKind::medievalVillage3D);
    ViewFrames frames(built.graph(), 0, {});
    std::vector<float> first(W * H * 4), shown(W * H * 4), again(W * H * 4);
    frames.request(2.5, W, H);
    ASSERT_TRUE(eventually([&] { return frames.idle(); }));
    ASSERT_TRUE(frames.takeLatest(W, H, first.data(), {}));
    ASSERT_TRUE(eventually([&] { return !frames.holdsRenderer(); }));
    ASSERT_TRUE(frames.takeLatest(W, H, shown.data(), {}));
    EXPECT_EQ(shown, first);
    frames.request(2.5, W, H);
    ASSERT_TRUE(eventually([&] { return frames.idle() && frames.holdsRenderer(); }));
    ASSERT_TRUE(frames.takeLatest(W, H, again.data(), {}));
    EXPECT_EQ(again, first);
}

TEST(DioramaFrames, AViewDiscardedWhileItsFirstFrameIsDrawnGivesBackItsGraph) {
    std::weak_ptr<Scene> gone;
    {
        Built built(SceneKind::medievalVillage3D);
        gone = built.scene();
        const auto graph = built.graph();
        auto frames = std::make_unique<ViewFrames>(graph, 0, Renderer::ForRows{});
        const SharedGraph::Held held = graph->hold();
        frames->request(0.5, W, H);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the thread takes it up
        frames.reset();                                               // the frame waits for the graph meanwhile
    }
    ASSERT_TRUE(eventually([&] { return gone.expired(); }));
    // The thread goes on drawing other views.
    Built next(SceneKind::lateNightRerun3D);
    ViewFrames frames(next.graph(), 0, {});
    std::vector<float> pixels(W * H * 4);
    EXPECT_TRUE(frames.renderNow(0.5, W, H, pixels.data(), {}));
}

// A tool waits for its frame only so long: a driver that never finishes it (one waiting for good on a thread
// it could not start) leaves 3D drawing not available, and the thread is asked for nothing more until it is
// done.
TEST(DioramaFrames, AFrameNotDrawnInTimeIsAFailureNotAWaitForGood) {
    Built built(SceneKind::medievalVillage3D);
    // Holds the frame's advance until the wait for it has been given up on, or for a minute at most.
    std::mutex lock;
    std::condition_variable changed;
    bool givenUp = false;
    built.scene()->run(built.scene()->root(), Action::custom(1e9, [&](Node&, double) {
                           std::unique_lock<std::mutex> guard(lock);
                           changed.wait_for(guard, std::chrono::minutes(1), [&] { return givenUp; });
                       }));
    ViewFrames frames(built.graph(), 0, {});
    const bool firstFailure = GlContext::failure().empty();
    ViewFrames::setFrameDeadline(std::chrono::milliseconds(50));
    std::vector<float> pixels(W * H * 4);
    EXPECT_FALSE(frames.renderNow(1, W, H, pixels.data(), {}));
    EXPECT_FALSE(frames.renderNow(1, W, H, pixels.data(), {}));  // still under way: not asked again
    if (firstFailure) {
        EXPECT_NE(GlContext::failure().find("did not finish a frame"), std::string::npos);
    }
    {
        const std::lock_guard<std::mutex> guard(lock);
        givenUp = true;
    }
    changed.notify_all();
    ViewFrames::setFrameDeadline(std::chrono::minutes(5));
    ASSERT_TRUE(eventually([&] { return frames.renderNow(1, W, H, pixels.data(), {}); }));
}

// The window's way: a bedroom that draws its frames ahead.
struct InWindow {
    ManualClock clock{0};
    ManualMainQueue queue{clock};
    InteractionState interaction;

    std::unique_ptr<LateNightRerun3DScene> bedroom() {
        DioramaScene::drawFramesAhead(true);
        auto view = std::make_unique<LateNightRerun3DScene>(interaction, clock, queue);
        DioramaScene::drawFramesAhead(false);
        return view;
    }
};

// The window's way: frames drawn ahead, black until the first; a click's delayed steps still reach a
// view discarded while its first frame was drawn.
TEST(DioramaFrames, AWindowsViewShowsBlackUntilItsFirstFrameAndMayGoAtAnyTime) {
    InWindow window;
    auto& [clock, queue, interaction] = window;
    auto view = window.bedroom();
    auto again = window.bedroom();
    view->setViewSize({W, H});
    view->appear();
    Surface target(W, H, 1);
    const auto shown = [&] {
        view->render(target, 0);
        bool lit = false;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const PremulColor c = target.pixel(x, y);
                EXPECT_EQ(c.a, 1);  // opaque, drawn or black
                lit = lit || c.r + c.g + c.b > 0;
            }
        return lit;
    };
    ASSERT_TRUE(eventually(shown));

    interaction.registerTap({10, 10});  // grey, then the next channel 0.12 s later
    again->setViewSize({W, H});
    again->appear();
    view.reset();
    again.reset();  // both while a frame may be under way
    queue.advance(1);
    EXPECT_EQ(queue.pending(), 0u);
    ViewFrames::finishDrawing();
}

// A window being resized: until the diorama's frame at the new size is drawn, its last frame stands in,
// stretched, rather than black.
TEST(DioramaFrames, AResizedWindowsViewShowsItsLastFrameStretchedUntilOneOfTheNewSize) {
    InWindow window;
    auto view = window.bedroom();
    view->setViewSize({W, H});
    view->appear();
    // Holds every advance after the first frame's while `held`, so that no frame of the new size can be drawn.
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    view->graph()->run(view->graph()->root(), Action::custom(1e9, [&](Node&, double) {
                           std::unique_lock<std::mutex> guard(lock);
                           changed.wait(guard, [&] { return !held; });
                       }));
    const auto litShare = [](const Surface& target) {
        int lit = 0;
        for (int y = 0; y < target.height(); ++y)
            for (int x = 0; x < target.width(); ++x) {
                const PremulColor c = target.pixel(x, y);
                EXPECT_EQ(c.a, 1);
                lit += c.r + c.g + c.b > 0;
            }
        return double(lit) / (target.width() * target.height());
    };
    Surface small(W, H, 1), large(2 * W, 2 * H, 1);
    ASSERT_TRUE(eventually([&] {
        view->render(small, 0);
        return litShare(small) > 0.5;
    }));
    {
        const std::lock_guard<std::mutex> guard(lock);
        held = true;
    }
    view->render(large, 0);  // asks for a frame of the new size, which waits for the held advance
    EXPECT_FALSE(view->hasFrame(2 * W, 2 * H));
    EXPECT_NEAR(litShare(large), litShare(small), 0.05);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{W, H}, std::pair{2 * W - 1, 2 * H - 1}})
        EXPECT_GT(large.pixel(x, y).r + large.pixel(x, y).g + large.pixel(x, y).b, 0) << x << "," << y;
    {
        const std::lock_guard<std::mutex> guard(lock);
        held = false;
    }
    changed.notify_all();
    EXPECT_TRUE(eventually([&] { return view->hasFrame(2 * W, 2 * H); }));
    view.reset();
    ViewFrames::finishDrawing();
}

}  // namespace
}  // namespace quelm
