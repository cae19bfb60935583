#include <gtest/gtest.h>

#include "HostFixture.h"
#include "canvas/Surface.h"

namespace quelm::testing {
namespace {

// A scene that draws one unchanging picture (as a 3D scene does where there is no OpenGL).
class StillView final : public SceneView {
public:
    void appear() override {}
    void setViewSize(Size) override {}
    void render(Surface& target, double) override { target.clear(Color::black()); }
    bool isStill() const override { return true; }
};

// A window whose scene is not built, or is still: it shows black under the vignette, a picture that
// only changes when something is shown over it or the frame's size changes.
struct BlackScene : HostFixture {
    explicit BlackScene(bool stillView = false) : HostFixture(false) {
        host = std::make_unique<ContentView>(HostEnvironment{
            clock, queue, wall, audio, sharing, notifications,
            [stillView](SceneKind, InteractionState&, const Clock&) -> std::unique_ptr<SceneView> {
                if (stillView) return std::make_unique<StillView>();
                return nullptr;
            },
            nullptr});
        host->setViewSize({1024, 768});
        host->appear();
        advanceTo(20);  // the launch glow and the first picker are gone
    }
};

class StillFrame : public ::testing::TestWithParam<bool> {};

TEST_P(StillFrame, IsComposedOnceUntilSomethingShowsOverIt) {
    BlackScene f(GetParam());
    Surface frame(1024, 768);
    EXPECT_TRUE(f.h().frameChanged(frame));
    EXPECT_TRUE(f.h().renderIfChanged(frame));
    for (int i = 0; i < 3; ++i) {
        f.advance(1.0 / 60);
        EXPECT_FALSE(f.h().frameChanged(frame)) << i;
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

INSTANTIATE_TEST_SUITE_P(NoSceneOrAStillOne, StillFrame, ::testing::Bool());

// The vignette is left to the encode only while nothing is drawn above it.
TEST(Frame, TheVignetteIsLeftToTheEncodeOnlyWithNothingAboveIt) {
    BlackScene f;
    Surface frame(1024, 768);
    f.h().render(frame);
    const Surface* shade = f.h().vignetteToEncode();
    ASSERT_NE(shade, nullptr);
    EXPECT_EQ(shade->width(), 1024);
    const float corner = shade->pixel(0, 0).a;  // its darkest, which the frame does not hold
    EXPECT_GT(corner, 0.3f);
    EXPECT_EQ(frame.pixel(0, 0).a, 0.f);
    f.h().showPickerBriefly(1);
    f.advance(1.0 / 60);
    f.h().render(frame);
    EXPECT_EQ(f.h().vignetteToEncode(), nullptr);
    EXPECT_EQ(frame.pixel(0, 0).a, corner);  // drawn into the frame, under the picker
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
