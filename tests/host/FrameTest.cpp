#include <gtest/gtest.h>

#include "HostFixture.h"
#include "canvas/Surface.h"

namespace quelm::testing {
namespace {

// A window whose scene is not built: it shows black under the vignette, a picture that only
// changes when something is shown over it or the frame's size changes.
struct BlackScene : HostFixture {
    BlackScene() : HostFixture(false) {
        host = std::make_unique<ContentView>(HostEnvironment{
            clock, queue, wall, audio, sharing, notifications,
            [](SceneKind, InteractionState&, const Clock&) -> std::unique_ptr<SceneView> { return nullptr; }, nullptr});
        host->setViewSize({1024, 768});
        host->appear();
        advanceTo(20);  // the launch glow and the first picker are gone
    }
};

TEST(Frame, AStillPictureIsComposedOnceUntilSomethingShowsOverIt) {
    BlackScene f;
    Surface frame(1024, 768);
    EXPECT_TRUE(f.h().renderIfChanged(frame));
    for (int i = 0; i < 3; ++i) {
        f.advance(1.0 / 60);
        EXPECT_FALSE(f.h().renderIfChanged(frame)) << i;
    }
    f.h().showPickerBriefly(1);
    for (int i = 0; i < 3; ++i) {
        f.advance(1.0 / 60);
        EXPECT_TRUE(f.h().renderIfChanged(frame)) << i;
    }
    f.advance(10);                              // the picker has faded out
    EXPECT_TRUE(f.h().renderIfChanged(frame));  // drawn once more without it
    EXPECT_FALSE(f.h().renderIfChanged(frame));
    Surface larger(1280, 960, 1.25);
    EXPECT_TRUE(f.h().renderIfChanged(larger));  // another size: composed afresh
}

TEST(Frame, AScenesFramesAreAlwaysComposed) {
    HostFixture f;
    f.advanceTo(20);
    Surface frame(1024, 768);
    for (int i = 0; i < 3; ++i) {
        f.advance(1.0 / 60);
        EXPECT_TRUE(f.h().renderIfChanged(frame)) << i;
    }
    const FakeScene* scene = f.live(f.h().currentScene(), {1024, 768});
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->frames, 3);
}

}  // namespace
}  // namespace quelm::testing
