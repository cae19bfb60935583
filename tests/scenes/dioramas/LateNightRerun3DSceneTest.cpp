/*
 * Tests the bedroom diorama through the shared fixture. A click steps to the next of five
 * channels: it sets the TV light and screen to grey at once, and 0.12 s later a queued step fades
 * both over 0.1 s to that channel's colour. Other checks cover a step that outlives its view,
 * seeded ceiling stars, books whose sizes differ from copy to copy, the shimmer, flicker and swell
 * actions over time, and the screen's glow in a rendered frame.
 */
#include "scenes/dioramas/LateNightRerun3DScene.h"

#include <cmath>

#include "scenes/dioramas/DioramaFixture.h"

namespace quelm {
namespace {

using namespace diorama;
using Bedroom = testing::DioramaFixture<LateNightRerun3DScene>;
using testing::glowAt;

// The flash colour each click sets at once on both the TV light and the screen.
constexpr Rgb kGrey{0.6f, 0.6f, 0.6f};
// Channel colours as the tests reach them: channel 0 blue, 1 dark grey, 2 yellow.
constexpr Rgb kBlue{0.3f, 0.35f, 0.8f}, kDarkGrey{0.2f, 0.2f, 0.2f}, kYellow{0.8f, 0.75f, 0.2f};

// Both helpers read value(), the target colour, which changes at once even while a fade is
// presented.
Rgb lightColour(Bedroom& f) { return f.view->coordinator().tvLight->light->color.value(); }
Rgb screenColour(Bedroom& f) { return f.view->coordinator().tvScreen->geometry->material->emission.value(); }

TEST_F(Bedroom, AClickFlashesGreyThenTunesToTheNextChannel) {
    EXPECT_EQ(view->coordinator().channel, 0);
    click();
    EXPECT_EQ(view->coordinator().channel, 1);
    EXPECT_EQ(lightColour(*this), kGrey);
    EXPECT_EQ(screenColour(*this), kGrey);
    // At 0.11 s the screen is still grey; the queued colour step is due at 0.12 s.
    queue.advance(0.11);
    EXPECT_EQ(screenColour(*this), kGrey);
    queue.advance(0.01);  // 0.12 s: the colour step, a 0.1 s transaction from grey
    EXPECT_EQ(lightColour(*this), kDarkGrey);
    const Material& screen = *view->coordinator().tvScreen->geometry->material;
    const Light& light = *view->coordinator().tvLight->light;
    // The fade is linear from grey to dark grey over 0.1 s: at 0.17 s, k = 0.5 gives r = 0.4.
    for (auto [t, k] : std::vector<std::pair<double, float>>{{0.12, 0}, {0.17, 0.5f}, {0.22, 1}}) {
        EXPECT_NEAR(screen.emission.presented(t).r, 0.6f + (0.2f - 0.6f) * k, 1e-5) << t;
        EXPECT_NEAR(light.color.presented(t).g, 0.6f + (0.2f - 0.6f) * k, 1e-5) << t;
    }
    // Four more clicks take channel 1 round to 0 (five channels); after a second every queued step
    // has run and channel 0's blue stands.
    for (int k = 0; k < 4; ++k) click();
    EXPECT_EQ(view->coordinator().channel, 0);
    queue.advance(1);
    EXPECT_EQ(screenColour(*this), kBlue);
}

TEST_F(Bedroom, TwoQuickClicksFlashTwiceAndEndOnTheSecondChannel) {
    // Each click queues its own step 0.12 s later: the first sets dark grey at 0.12 s and the
    // second overwrites it with yellow at 0.17 s.
    click();
    queue.advance(0.05);
    click();
    EXPECT_EQ(screenColour(*this), kGrey);
    queue.advance(0.07);  // 0.12 s after the first click
    EXPECT_EQ(screenColour(*this), kDarkGrey);
    queue.advance(0.05);  // 0.12 s after the second
    EXPECT_EQ(screenColour(*this), kYellow);
    EXPECT_EQ(lightColour(*this), kYellow);
}

TEST_F(Bedroom, MadeAfterEarlierClicksItStepsOneChannelAtOnce) {
    // A view built after three earlier clicks steps only one channel and starts the grey flash.
    interaction.setTapCount(3);
    show();
    EXPECT_EQ(view->coordinator().channel, 1);
    EXPECT_EQ(screenColour(*this), kGrey);
    queue.advance(0.12);
    EXPECT_EQ(screenColour(*this), kDarkGrey);
    // A change of location alone is not counted as a click.
    interaction.setTapLocation(Point{1, 1});  // no click
    EXPECT_EQ(view->coordinator().channel, 1);
}

TEST_F(Bedroom, TheColourStepOutlivesTheViewOnItsOwnGraph) {
    click();
    // This copy shares the graph. When the view is gone and the step has run, it is the only owner
    // left, so the step held the graph until then and released it.
    const auto kept = view->graph();
    view.reset();
    queue.advance(0.2);
    EXPECT_EQ(queue.pending(), 0u);
    EXPECT_EQ(kept.use_count(), 1);  // the step ran and let go of the graph
}

TEST_F(Bedroom, CeilingStarsFollowTheirSeed) {
    // Ceiling stars are planes with this exact green emission, 25 of them at y 2.99.
    const auto stars = nodes([](const Geometry& g) {
        return g.shape == Shape::plane && g.material->emission.value() == Rgb{0.4f, 0.9f, 0.4f};
    });
    ASSERT_EQ(stars.size(), 25u);
    EXPECT_NEAR(stars[0]->position.x, -2.4626, 5e-5);
    EXPECT_NEAR(stars[0]->position.z, 2.3069, 5e-5);
    EXPECT_NEAR(stars[0]->position.y, 2.99, 1e-6);
    EXPECT_NEAR(stars[0]->geometry->width, 0.03364, 5e-6);
}

TEST_F(Bedroom, BooksDifferFromCopyToCopyAndStandInARow) {
    auto books = [](Bedroom& f) {
        return f.nodes([](const Geometry& g) {
            return g.shape == Shape::box && g.length == 0.12f && g.chamferRadius == 0.003f && g.height > 0.1f;
        });
    };
    const auto first = books(*this);
    ASSERT_EQ(first.size(), 5u);
    // Books start at x 2.58 and stand 0.01 apart, each centred half its width from its left edge
    // and resting on y 1.315.
    float left = 2.58f;
    for (const auto& b : first) {
        const float w = b->geometry->width, h = b->geometry->height;
        EXPECT_GE(w, 0.04f);
        EXPECT_LE(w, 0.08f);
        EXPECT_GE(h, 0.15f);
        EXPECT_LE(h, 0.22f);
        EXPECT_FLOAT_EQ(b->position.x, left + w / 2);
        EXPECT_FLOAT_EQ(b->position.y, 1.315f + h / 2);
        left += w + 0.01f;
    }
    // A second copy on the same clock must give some book a different width. The swap lets the
    // fixture's helpers read the new view, while the old one stays alive in other.
    auto other = std::make_unique<LateNightRerun3DScene>(interaction, clock, queue);
    other->appear();
    std::swap(view, other);
    const auto second = books(*this);
    bool differ = false;
    for (std::size_t i = 0; i < 5; ++i) differ |= first[i]->geometry->width != second[i]->geometry->width;
    EXPECT_TRUE(differ);
}

TEST_F(Bedroom, ActionsShimmerFlickerSwellAndBreathe) {
    const Node& tv = *view->coordinator().tvLight;
    Node* lava = nullptr;
    // The lava lamp is found as the light whose attenuation ends at 1.5.
    for (const auto& n : graph().root().children())
        if (n->light && n->light->attenuationEnd == 1.5f) lava = n.get();
    ASSERT_NE(lava, nullptr);
    EXPECT_TRUE(view->coordinator().tvScreen->hasAction("contentShimmer"));
    EXPECT_TRUE(tv.hasAction("lightShimmer"));
    for (double t : {0.0, 0.5, 1.5, 2.3, 4.04}) {
        advanceTo(t);
        // The screen and light shimmer repeats every 2 s and both are set to the same colour.
        const auto e = static_cast<float>(std::fmod(t, 2.0));
        const Rgb shimmer{0.3f + 0.08f * std::sin(4.5f * e), 0.35f + 0.06f * std::cos(3.2f * e),
                          0.8f + 0.1f * std::sin(5.8f * e)};
        EXPECT_EQ(screenColour(*this), shimmer) << t;
        EXPECT_EQ(lightColour(*this), shimmer) << t;
        const float flicker = tv.light->intensity.value();
        EXPECT_GE(flicker, 190);
        EXPECT_LE(flicker, 250);
        // The lava lamp swells on a 3 s half sine from 35 up to 50: at t = 1.5, third = 0.5 gives
        // 50.
        const auto third = static_cast<float>(std::fmod(t, 3.0) / 3);
        EXPECT_FLOAT_EQ(lava->light->intensity.value(), 15 * std::sin(3.14159265f * third) + 35) << t;
    }
    // The camera breathes: its height is 0.75 at 8 s and 0.765 at 12 s.
    advanceTo(8);
    EXPECT_NEAR(graph().pointOfView()->position.y, 0.75, 1e-5);
    advanceTo(12);
    EXPECT_NEAR(graph().pointOfView()->position.y, 0.765, 1e-5);
}

TEST_F(Bedroom, TheScreenGlowsInTheFrame) {
    constexpr int W = 320, H = 240;
    const Point screen = testing::project(graph(), view->coordinator().tvScreen->position, W, H);
    // At 0.5 s the projected screen centre must be strongly blue, and a point near the bottom
    // middle stays dark.
    const Surface s = frame(W, H, 0.5);
    const PremulColor c = s.pixel(int(screen.x), int(screen.y));
    EXPECT_GT(c.b, 0.8f);
    EXPECT_GT(c.b, c.r + 0.3f);  // blue, not washed out
    EXPECT_GT(glowAt(s, screen), 1.5f);
    EXPECT_LT(glowAt(s, {W / 2.0, H - 3.0}), 0.5f);  // the dark bed in front
}

}  // namespace
}  // namespace quelm
