#include <gtest/gtest.h>

#include "HostFixture.h"
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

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
        host = std::make_unique<ContentView>(
            HostEnvironment{clock, queue, wall, audio, sharing, notifications,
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
    const FrameShade* shade = f.h().vignetteToEncode();
    ASSERT_NE(shade, nullptr);
    EXPECT_EQ(shade->surface->width(), 1024);
    const float corner = shade->surface->pixel(0, 0).a;  // its darkest, which the frame does not hold
    EXPECT_GT(corner, 0.3f);
    EXPECT_EQ(frame.pixel(0, 0).a, 0.f);
    f.h().showPickerBriefly(1);
    f.advance(1.0 / 60);
    f.h().render(frame);
    EXPECT_EQ(f.h().vignetteToEncode(), nullptr);
    EXPECT_EQ(frame.pixel(0, 0).a, corner);  // drawn into the frame, under the picker
}

// A scene drawn and composed over its background as the built scenes are, with a last pass.
class ComposedView final : public SceneView {
public:
    void appear() override {}
    void setViewSize(Size) override {}
    void render(Surface& target, double now) override {
        target.clear(Color::clear());
        GraphicsContext ctx = target.context();
        ctx.fill(Path::ellipse({100 + 10 * now, 80, 600, 400}), Shading(Color::rgb(0.9, 0.5, 0.2, 0.7)));
        composeOverBackground(target, Color::rgb(0.1, 0.2, 0.3), target);
    }
};

struct ComposedScene : HostFixture {
    ComposedScene() : HostFixture(false) {
        host = std::make_unique<ContentView>(
            HostEnvironment{clock, queue, wall, audio, sharing, notifications,
                            [](SceneKind, InteractionState&, const Clock&) -> std::unique_ptr<SceneView> {
                                return std::make_unique<ComposedView>();
                            },
                            nullptr});
        host->setViewSize({1024, 768});
        host->appear();
        advanceTo(20);
    }
};

// The window's 32-bit words for a frame: through the scene's last pass where the host hands it
// over, else encoded after, as the window does it.
std::vector<std::uint32_t> windowWords(ContentView& host, Surface& frame, bool fused, bool& encodedInPass) {
    const std::size_t w = std::size_t(frame.width());
    std::vector<std::uint32_t> words(w * std::size_t(frame.height()), 0);
    auto encode = [&](int y0, int y1, const float* rows, const FrameShade* shade) {
        for (int y = y0; y < y1; ++y)
            encodeFrameRow(rows + std::size_t(y - y0) * w * 4, y, w, shade, words.data() + std::size_t(y) * w);
    };
    if (fused) {
        host.render(frame, encode);
    } else {
        host.render(frame);
    }
    encodedInPass = host.frameEncoded();
    if (!encodedInPass) {
        encode(0, frame.height(), frame.pixels(), host.vignetteToEncode());
    }
    return words;
}

TEST(Frame, TheWindowsEncodeRidesOnTheScenesLastPassOnlyWithNothingOverIt) {
    ComposedScene f;
    Surface frame(1024, 768);
    bool inPass = false;
    const auto fused = windowWords(f.h(), frame, true, inPass);
    EXPECT_TRUE(inPass);
    const auto after = windowWords(f.h(), frame, false, inPass);
    EXPECT_FALSE(inPass);
    EXPECT_EQ(fused, after);
    // Leaving out the shade where it is clear changes no word.
    const FrameShade* shade = f.h().vignetteToEncode();
    ASSERT_NE(shade, nullptr);
    const auto [from, to] = shade->clearRuns[384];
    EXPECT_GT(to - from, 500);  // the vignette leaves the middle of the view alone
    const std::size_t w = 1024;
    std::vector<std::uint32_t> whole(after.size());
    for (std::size_t y = 0; y < 768; ++y)
        encodeOverBlackRgb32(frame.pixels() + y * w * 4, shade->pixels + y * w * 4, w, whole.data() + y * w);
    EXPECT_EQ(whole, after);

    f.h().showPickerBriefly(1);  // drawn over the scene: the frame is encoded when it is whole
    f.advance(1.0 / 60);
    const auto withPicker = windowWords(f.h(), frame, true, inPass);
    EXPECT_FALSE(inPass);
    EXPECT_EQ(withPicker, windowWords(f.h(), frame, false, inPass));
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

// Draws frames of the view's size until `done` holds or a thousand have been drawn, a little real time
// apart: surfaces are made ahead on a thread of their own.
bool framesUntil(HostFixture& f, Surface& frame, const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
        f.advance(1.0 / 60);
        f.h().render(frame);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// A crossfade draws each scene into a surface of its own. After a resize they are made at the new size off
// the window's thread, once the size has settled: made at every size a drag passes, they ballooned memory;
// made on the window's thread, they held up a frame.
TEST(Frame, ACrossfadesSurfacesAreMadeAtANewSizeAheadOfTheNextChangeOfScene) {
    HostFixture f;
    Surface frame(1024, 768);
    f.h().render(frame);
    EXPECT_TRUE(f.h().crossfadeSurfacesFit());  // made under the launch glow
    f.advanceTo(20);
    f.h().render(frame);
    const std::size_t sizedInPlace = f.h().surfacesSizedInPlace();

    // A drag: a new size every frame, none of which is made ahead.
    for (double w = 1032, h = 776; w <= 1920; w += 8, h = std::min(h + 8, 1080.0)) {
        f.h().setViewSize({w, h});
        f.advance(1.0 / 60);
        EXPECT_FALSE(f.h().surfacesOrderedAhead()) << w << " x " << h;
    }
    f.advance(0.5);  // the size has settled
    EXPECT_TRUE(f.h().surfacesOrderedAhead());
    // The frames after the resize, with no change of scene: the surfaces come as they are made.
    Surface larger(1920, 1080);
    EXPECT_TRUE(framesUntil(f, larger, [&] { return f.h().crossfadeSurfacesFit(); }));
    EXPECT_EQ(f.h().surfacesSizedInPlace(), sizedInPlace);
}

// A change of scene pressed right after a resize, before its surfaces are made ahead: the outgoing picture
// holds, drawn on, until they are, rather than the window's thread making them.
TEST(Frame, AChangeOfSceneRightAfterAResizeHoldsThePictureUntilItsSurfacesAreMade) {
    HostFixture f;
    Surface frame(1024, 768);
    f.h().render(frame);
    f.advanceTo(20);
    f.h().render(frame);
    const std::size_t sizedInPlace = f.h().surfacesSizedInPlace();

    f.h().setViewSize({1920, 1080});
    Surface larger(1920, 1080);
    f.advance(1.0 / 60);
    f.h().render(larger);
    f.advance(0.15);
    f.h().keyPressed(HostKey::rightArrow);
    const auto* outgoing = dynamic_cast<const FakeScene*>(f.h().outgoingView());
    ASSERT_NE(outgoing, nullptr);
    const int drawn = outgoing->frames;
    f.advance(1.0 / 60);
    f.h().render(larger);
    EXPECT_EQ(outgoing->frames, drawn + 1);  // the outgoing picture, drawn on
    EXPECT_TRUE(framesUntil(f, larger, [&] { return f.h().crossfadeShown() > 0; }));
    EXPECT_TRUE(f.h().crossfadeSurfacesFit());
    EXPECT_EQ(f.h().surfacesSizedInPlace(), sizedInPlace);
}

}  // namespace
}  // namespace quelm::testing
