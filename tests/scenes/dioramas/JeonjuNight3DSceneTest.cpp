/*
 * Tests the night-street diorama through the shared fixture, on a manual clock. It checks the
 * seeded layout of windows, antennas, hills, stars, road dashes and wires against fixed numbers.
 * It checks that each click toggles exactly one window with a 1.5 s fade, that the sign, street
 * lamp and camera follow time, and that moths stay by the lamp. It also checks that lit windows
 * and the sign glow in a rendered frame. Most expected positions and sizes are exact outputs of
 * the scene's build, so any change to that build's random draws or order moves them.
 */
#include "scenes/dioramas/JeonjuNight3DScene.h"

#include <cmath>

#include "scenes/dioramas/DioramaFixture.h"

namespace quelm {
namespace {

using namespace diorama;
using Street = testing::DioramaFixture<JeonjuNight3DScene>;
using testing::glowAt;

// The full glow a window's glass takes when a click relights it; it is compared exactly with the
// plane's emission.
constexpr Rgb kLit{0.95f, 0.78f, 0.35f};

// Reads each light's value(), which already holds a fade's end state while presented() is still
// moving. Lit windows sit at 180 and dark ones at 0, so above 10 means lit.
std::vector<bool> litWindows(Street& f) {
    std::vector<bool> lit;
    for (const auto& n : f.view->coordinator().windowLights) lit.push_back(n->light->intensity.value() > 10);
    return lit;
}

TEST_F(Street, SeededHousesHaveTheirWindowsAndAntennas) {
    const auto& coord = view->coordinator();
    // Twelve windows, each a light paired by index with its glass plane; the pattern has eight
    // lit, which the tap-count test below relies on.
    ASSERT_EQ(coord.windowLights.size(), 12u);
    ASSERT_EQ(coord.windowPlanes.size(), 12u);
    const std::vector<bool> expected{false, false, false, true, true, false, true, true, true, true, true, true};
    EXPECT_EQ(litWindows(*this), expected);
    for (std::size_t i = 0; i < 12; ++i) {
        const Rgb glow = coord.windowPlanes[i]->geometry->material->emission.value();
        EXPECT_EQ(glow.r > 0, expected[i]) << i;
        EXPECT_EQ(coord.windowLights[i]->light->intensity.value(), expected[i] ? 180 : 0);
        EXPECT_GT(coord.windowLights[i]->light->color.value().r, 0.5f);  // a dark window keeps its colour
    }
    // House 1's windows: a third and two thirds of the way along its 1.4 front, 0.45 h up.
    EXPECT_NEAR(coord.windowPlanes[0]->position.x, -4.5 - 0.7 + 0.25 * 1.4, 1e-5);
    // House 1 is centred at -4.5 with a 1.4 front, so its left edge is at -5.2; 0.25 and 0.75
    // along put its windows at -4.85 and -4.15.
    EXPECT_NEAR(coord.windowPlanes[1]->position.x, -4.5 - 0.7 + 0.75 * 1.4, 1e-5);
    EXPECT_NEAR(coord.windowPlanes[0]->position.y, 0.54, 1e-6);
    // The front face is at -1.5; the glass stands 0.01 out from it.
    EXPECT_NEAR(coord.windowPlanes[0]->position.z, -2.0 + 0.5 + 0.01, 1e-6);

    // Antenna poles are told apart by cylinder shape and this exact diffuse colour, one per house,
    // each 0.3 of its front from the house centre: -4.08, 2.33 and 5.36.
    const auto poles = nodes([](const Geometry& g) {
        return g.shape == Shape::cylinder && g.material->diffuse == Rgb{0.25f, 0.22f, 0.3f};
    });
    ASSERT_EQ(poles.size(), 3u);
    EXPECT_NEAR(poles[0]->position.x, -4.5 + 0.3 * 1.4, 1e-5);
    EXPECT_NEAR(poles[1]->position.x, 2.0 + 0.3 * 1.1, 1e-5);
    EXPECT_NEAR(poles[2]->position.x, 5.0 + 0.3 * 1.2, 1e-5);
}

TEST_F(Street, HillsStarsAndDashesFollowTheirRules) {
    // Hills are the only boxes with a 0.3 chamfer; the first stands on the ground, its centre at
    // half its 3.0901 height.
    const auto hills = nodes([](const Geometry& g) { return g.shape == Shape::box && g.chamferRadius == 0.3f; });
    ASSERT_EQ(hills.size(), 8u);
    EXPECT_NEAR(hills[0]->position.x, -2.7375, 5e-5);
    EXPECT_NEAR(hills[0]->geometry->height, 3.0901, 5e-5);
    EXPECT_NEAR(hills[0]->geometry->width, 3.1839, 5e-5);
    EXPECT_NEAR(hills[0]->position.y, 3.0901 / 2, 5e-5);

    std::vector<std::shared_ptr<Node>> stars;
    // Stars are the children drawn as billboards, 60 of them.
    for (const auto& n : graph().root().children())
        if (n->billboard) stars.push_back(n);
    ASSERT_EQ(stars.size(), 60u);
    EXPECT_NEAR(stars[0]->position.x, -14.7143, 5e-5);
    EXPECT_NEAR(stars[0]->position.y, 11.3180, 5e-5);
    EXPECT_NEAR(stars[0]->position.z, -12.9440, 5e-5);
    EXPECT_NEAR(stars[0]->geometry->width, 0.03997, 5e-6);

    // Road dashes are boxes 0.002 high, 16 from z = -9 towards 9; the last lands a hair below 9.0
    // in float, and the check below pins that.
    const auto dashes = nodes([](const Geometry& g) { return g.shape == Shape::box && g.height == 0.002f; });
    ASSERT_EQ(dashes.size(), 16u);
    EXPECT_EQ(dashes.front()->position.z, -9.0f);
    EXPECT_NEAR(dashes.back()->position.z, 8.999999, 1e-6);
    EXPECT_LT(dashes.back()->position.z, 9.0f);
}

TEST_F(Street, EachClickTogglesOneWindowOverOneAndAHalfSeconds) {
    // Clicks are 2 s apart, longer than the 1.5 s fade, so each starts from a settled state.
    for (int k = 0; k < 20; ++k) {
        const auto before = litWindows(*this);
        clock.set(k * 2.0);
        click();
        const auto after = litWindows(*this);
        std::size_t changed = 0, index = 0;
        for (std::size_t i = 0; i < before.size(); ++i)
            if (before[i] != after[i]) ++changed, index = i;
        ASSERT_EQ(changed, 1u) << "click " << k;
        const Light& light = *view->coordinator().windowLights[index]->light;
        const Material& glass = *view->coordinator().windowPlanes[index]->geometry->material;
        const double t = clock.now();
        const float from = before[index] ? 180 : 0, to = before[index] ? 0 : 180;
        // Halfway through the fade the presented intensity is 90 whichever way it goes, from 0 to
        // 180 or from 180 to 0.
        EXPECT_NEAR(light.intensity.presented(t + 0.75), (from + to) / 2, 1e-3);
        EXPECT_EQ(light.intensity.presented(t + 1.5), to);
        // Relit windows glow in the full colour, whatever their glow at build.
        EXPECT_EQ(glass.emission.value(), before[index] ? Rgb{} : kLit);
    }
}

TEST_F(Street, TheTapChannelComparesTheCountTakenWhenDescribed) {
    // The count is set before the view is built, and the new view takes 7 as its last count;
    // building it toggles one window, so eight lit becomes 7 or 9.
    interaction.setTapCount(7);
    show();
    EXPECT_EQ(view->coordinator().lastTapCount, 7);
    std::size_t lit = 0;
    for (bool b : litWindows(*this)) lit += b;
    EXPECT_TRUE(lit == 7 || lit == 9);  // one window toggled from the eight lit at build
    // Only the location changes, not the count, so no window may toggle.
    interaction.setTapLocation(Point{3, 3});
    std::size_t again = 0;
    for (bool b : litWindows(*this)) again += b;
    EXPECT_EQ(again, lit);
}

TEST_F(Street, SignLampAndCameraFollowTheirTimeFunctions) {
    Node *sign = nullptr, *lamp = nullptr;
    for (const auto& n : graph().root().children()) {
        // The sign is found by its exact emission colour; the lamp is the spot light among the
        // root's children.
        if (n->geometry && n->geometry->material->emission.value() == Rgb{0.3f, 0.7f, 0.95f}) sign = n.get();
        if (n->light && n->light->type == LightType::spot) lamp = n.get();
    }
    ASSERT_TRUE(sign && lamp);
    EXPECT_EQ(lamp->light->intensity.value(), 600);  // until the first frame
    // The sign's emission intensity alternates between a bright 1.2 and a dim 0.36 at these times.
    for (auto [t, glow] : std::vector<std::pair<double, float>>{{0.2, 1.2f}, {0.4, 0.36f}, {0.5, 1.2f}, {1.2, 0.36f}}) {
        advanceTo(t);
        EXPECT_EQ(sign->geometry->material->emissionIntensity, glow) << t;
    }
    for (double t : {1.0, 4.5, 17.25}) {
        advanceTo(t);
        // The lamp's flicker repeats every 3 s: at t = 4.5, e = 1.5. Amplitudes 15 and 8 around
        // 580 keep it within 557 to 603.
        const auto e = static_cast<float>(std::fmod(t, 3.0));
        EXPECT_NEAR(lamp->light->intensity.value(), 15 * std::sin(7.1f * e) + 580 + 8 * std::sin(11.3f * e), 1e-3);
        EXPECT_GE(lamp->light->intensity.value(), 557);
        EXPECT_LE(lamp->light->intensity.value(), 603);
    }
    // The camera's path puts the eye at x 0, z 9.5 at time 0 and at (2.5, 2, 8) at 15 s.
    advanceTo(0);
    Vec3 eye = graph().pointOfView()->worldPosition();
    EXPECT_NEAR(eye.x, 0, 1e-5);
    EXPECT_NEAR(eye.z, 9.5, 1e-5);
    advanceTo(15);
    eye = graph().pointOfView()->worldPosition();
    EXPECT_NEAR(eye.x, 2.5, 1e-5);
    EXPECT_NEAR(eye.y, 2, 1e-5);
    EXPECT_NEAR(eye.z, 8, 1e-5);
}

TEST_F(Street, WiresRiseTowardsTheMiddle) {
    // Wire segments are boxes 0.008 high, 20 per wire for three wires; segment 10 of each is past
    // the highest point, so it tilts down.
    const auto segments = nodes([](const Geometry& g) { return g.shape == Shape::box && g.height == 0.008f; });
    ASSERT_EQ(segments.size(), 60u);
    for (int i = 0; i < 3; ++i) {
        const auto& first = segments[static_cast<std::size_t>(i * 20)];
        const auto& middle = segments[static_cast<std::size_t>(i * 20 + 10)];
        EXPECT_LT(first->position.y, middle->position.y);
        EXPECT_GT(first->eulerAngles.z, 0);   // climbing
        EXPECT_LT(middle->eulerAngles.z, 0);  // past the top
        // The middle height is the base 3.4 + 0.12 i plus a rise of 0.15 + 0.05 i: 3.55, 3.72 and
        // 3.89.
        EXPECT_NEAR(middle->position.y, 3.4 + 0.12 * i + (0.15 + 0.05 * i), 0.01);
    }
}

TEST_F(Street, MothsCircleTheLampAtFourASecond) {
    // The moths are the last child holding a particle system.
    ParticleSystem* moths = nullptr;
    for (const auto& n : graph().root().children())
        if (n->particleSystem) moths = n->particleSystem.get();
    ASSERT_NE(moths, nullptr);
    advanceTo(12);
    EXPECT_NEAR(static_cast<double>(moths->particles().size()), 20, 1);
    // Every particle's origin must stay within 0.3 of the lamp point (2.05, 3, 0.5).
    for (const auto& p : moths->particles()) EXPECT_LE(length(p.origin - Vec3{2.05f, 3.0f, 0.5f}), 0.3f + 1e-5f);
}

TEST_F(Street, LitWindowsAndTheSignGlowInTheFrame) {
    constexpr int W = 320, H = 240;
    const auto& coord = view->coordinator();
    // At 0.2 s the sign is in its bright 1.2 phase; window 3 is lit at build and window 0 dark.
    const Surface s = frame(W, H, 0.2);
    const Point lit = testing::project(graph(), coord.windowPlanes[3]->position, W, H);
    const Point dark = testing::project(graph(), coord.windowPlanes[0]->position, W, H);
    EXPECT_GT(glowAt(s, lit), 1.2f);  // a window drawn dimmer than full (brightness 0.6 to 1) shows dimmer
    EXPECT_LT(glowAt(s, dark), glowAt(s, lit) * 0.5f);
    // The sign's face is projected from a fixed world point, the same for both frames.
    const Point sign = testing::project(graph(), {0.8f, 1.4f, -1.88f}, W, H);
    const float bright = s.pixel(int(sign.x), int(sign.y)).b;
    EXPECT_GT(bright, 0.8f);
    // The sign's dim phase is seen as one, not lost on the tone curve's shoulder.
    const Surface dim = frame(W, H, 0.4);
    const Point dimSign = testing::project(graph(), {0.8f, 1.4f, -1.88f}, W, H);
    // At 0.4 s the sign is in its 0.36 phase, and its blue must read at least 15% below the bright
    // frame.
    EXPECT_LT(dim.pixel(int(dimSign.x), int(dimSign.y)).b, bright * 0.85f);
}

}  // namespace
}  // namespace quelm
