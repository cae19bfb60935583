/*
 * Checks the medieval village diorama through fixture helpers that build a view and drive its
 * clock, main queue and tap channel. The seeded layout yields seven houses with a window light and
 * glow each, and twelve tree trunks. Each change of the tap count puts out the next house's window
 * in table order, fading light and glass together over two seconds, and a puff of smoke is
 * scheduled on the queue 1.8 s later and removed three seconds after that. Further tests cover the
 * orbiting camera, the fireflies, rendered frames, a 1×1 render, and running without an OpenGL
 * context.
 */
#include "scenes/dioramas/MedievalVillage3DScene.h"

#include "diorama/GlContext.h"
#include "scenes/dioramas/DioramaFixture.h"

namespace quelm {
namespace {

using namespace diorama;
using Village = testing::DioramaFixture<MedievalVillage3DScene>;
using testing::glowAt;

// Emission of a lit window's glass; a fading window scales every channel of it by the same factor.
constexpr Rgb kWindow{0.95f, 0.7f, 0.3f};

// Picks out the house walls as boxes with this dark diffuse colour, in the order nodes() returns
// them; the tests index that order as houses 1 to 7.
std::vector<std::shared_ptr<Node>> walls(Village& f) {
    return f.nodes([](const Geometry& g) {
        return g.shape == Shape::box && g.material->diffuse == Rgb{0.2f, 0.16f, 0.1f};
    });
}

TEST_F(Village, SeededHousesAndTreesHaveTheirDrawnProportions) {
    const auto houses = walls(*this);
    ASSERT_EQ(houses.size(), 7u);
    // House 1 (scale 1): height 1.5358, width 1.1142, depth 0.8243; house 6 is tall and draws nothing.
    EXPECT_NEAR(houses[0]->geometry->height, 1.5358, 5e-5);
    EXPECT_NEAR(houses[0]->geometry->width, 1.1142, 5e-5);
    EXPECT_NEAR(houses[0]->geometry->length, 0.8243, 5e-5);
    // The box's centre sits at half its height, so the wall stands on y = 0: 1.5358 / 2 = 0.7679.
    EXPECT_NEAR(houses[0]->position.y, 1.5358 / 2, 5e-5);
    // Index 5 is the tall house: square in plan (width equals length), 3.22 high, and centred at y
    // = 3.22 / 2 = 1.61.
    EXPECT_NEAR(houses[5]->geometry->width, 1.495, 1e-5);
    EXPECT_NEAR(houses[5]->geometry->height, 3.22, 1e-5);
    EXPECT_NEAR(houses[5]->geometry->length, 1.495, 1e-5);
    EXPECT_NEAR(houses[5]->position.x, 0.5, 1e-6);
    EXPECT_NEAR(houses[5]->position.y, 1.61, 1e-6);

    // The window light of house 1: 0.4 H up, 0.15 in front of the front face.
    const auto& coord = view->coordinator();
    ASSERT_EQ(coord.windowLights.size(), 7u);
    ASSERT_EQ(coord.windowGlows.size(), 7u);
    EXPECT_NEAR(coord.windowLights[0]->position.y, 0.4 * 1.5358, 5e-5);
    // House 1 stands at z = −2.0, so its front face is at −2.0 + 0.8243 / 2 = −1.58785 and the
    // light is 0.15 beyond that, at −1.43785.
    EXPECT_NEAR(coord.windowLights[0]->position.z, -2.0 + 0.8243 / 2 + 0.15, 5e-5);
    // Every window starts at full intensity 250 before any click.
    EXPECT_EQ(coord.windowLights[0]->light->intensity.value(), 250);
    EXPECT_EQ(coord.windowGlows[0]->geometry->material->emission.value(), kWindow);

    const auto trunks = nodes([](const Geometry& g) { return g.shape == Shape::cylinder; });
    ASSERT_EQ(trunks.size(), 12u);
    EXPECT_NEAR(trunks[0]->position.x, 5.1704, 5e-5);
    EXPECT_NEAR(trunks[0]->position.z, -1.2270, 5e-5);
    // A trunk's radius is 0.06 times its tree's scale, here 0.06 × 0.7505 ≈ 0.04503.
    EXPECT_NEAR(trunks[0]->geometry->radius, 0.06 * 0.7505, 1e-5);
}

TEST_F(Village, ClicksPutTheHousesOutInTableOrderThenNothing) {
    const auto& coord = view->coordinator();
    EXPECT_EQ(coord.extinguishedIndex, 0);  // made at count 0: no reaction
    // House positions in table order; the loop compares only x against each extinguished light.
    const Vec3 expectedOrder[] = {{-3.2f, 0, -2.0f}, {-1.0f, 0, -3.2f}, {1.2f, 0, -2.5f}, {3.0f, 0, -1.0f},
                                  {-2.2f, 0, 1.2f},  {0.5f, 0, 0.5f},   {2.5f, 0, 1.8f}};
    for (int k = 0; k < 7; ++k) {
        click();
        EXPECT_EQ(coord.extinguishedIndex, k + 1);
        const Vec3 p = coord.windowLights[static_cast<std::size_t>(k)]->position;
        EXPECT_EQ(p.x, expectedOrder[k].x);
        EXPECT_EQ(coord.windowLights[static_cast<std::size_t>(k)]->light->intensity.value(), 0);
    }
    // Root children are counted before the eighth click, so the check after it sees only the puffs
    // from the seven real reactions.
    const std::size_t before = graph().root().children().size();
    click();
    EXPECT_EQ(coord.extinguishedIndex, 7);
    // The eighth count is still recorded, but with every house already out the index stays at 7.
    EXPECT_EQ(coord.lastTapCount, 8);
    advanceTo(2);                                             // no eighth smoke step
    EXPECT_EQ(graph().root().children().size(), before + 7);  // the seven puffs only
}

TEST_F(Village, TheWindowAndItsLightFadeTogetherOverTwoSeconds) {
    // Moving the clock to 3 before the click makes the fade run from t = 3 to t = 5. At t = 4 it
    // is halfway, so intensity is 250 × 0.5 = 125.
    clock.set(3);
    click();
    const auto& coord = view->coordinator();
    const Light& light = *coord.windowLights[0]->light;
    const Material& glass = *coord.windowGlows[0]->geometry->material;
    for (auto [t, k] : std::vector<std::pair<double, float>>{{3, 1}, {4, 0.5f}, {5, 0}}) {
        EXPECT_NEAR(light.intensity.presented(t), 250 * k, 1e-3) << t;
        EXPECT_NEAR(glass.emission.presented(t).r, kWindow.r * k, 1e-5) << t;
        EXPECT_NEAR(glass.emission.presented(t).b, kWindow.b * k, 1e-5) << t;
    }
    EXPECT_EQ(coord.windowLights[1]->light->intensity.presented(4), 250);  // the others stay lit
}

TEST_F(Village, SmokeRisesAtOnePointEightSecondsAndGoesAtFourPointEight) {
    const Vec3 p = view->coordinator().windowLights[0]->position;
    // Returns the first root child whose particle system uses alpha blending, or null when no puff
    // is present; the blending mode is what selects the smoke.
    auto smoke = [&]() -> std::shared_ptr<Node> {
        for (const auto& n : graph().root().children())
            if (n->particleSystem && n->particleSystem->blending == Blending::alpha) return n;
        return nullptr;
    };
    click();
    // The puff must not exist at 1.79 s and must appear at exactly 1.8 s after the click.
    advanceTo(1.79);
    EXPECT_EQ(smoke(), nullptr);
    advanceTo(1.8);
    auto puff = smoke();
    ASSERT_NE(puff, nullptr);
    // The puff sits 0.15 above the extinguished window light, at the light's x and z.
    EXPECT_EQ(puff->position, (Vec3{p.x, p.y + 0.15f, p.z}));
    advanceTo(2.3);
    // The bounds on particles born by 2.3 s are kept loose around the emission rate, not fixed to
    // one count.
    EXPECT_GE(puff->particleSystem->born(), 12u);  // some sixteen particles in 0.4 s
    EXPECT_LE(puff->particleSystem->born(), 22u);
    advanceTo(4.79);
    EXPECT_NE(smoke(), nullptr);
    // The puff is gone exactly three seconds after it appeared: 1.8 + 3 = 4.8.
    advanceTo(4.8);
    EXPECT_EQ(smoke(), nullptr);
}

TEST_F(Village, ADiscardedViewStillGetsItsPuffOfSmoke) {
    click();
    // Holding the scene keeps the graph alive after the view is reset, so the work already on the
    // queue can be watched.
    const std::shared_ptr<Scene> kept = view->graph();
    const std::size_t before = kept->root().children().size();
    view.reset();
    // The queued puff is still added at 1.8 s and removed three seconds later, and no queued work
    // is left over afterwards.
    queue.advance(1.8);
    EXPECT_EQ(kept->root().children().size(), before + 1);
    queue.advance(3.0);
    EXPECT_EQ(kept->root().children().size(), before);
    EXPECT_EQ(queue.pending(), 0u);
}

TEST_F(Village, TheTapChannelReactsOncePerChangedCount) {
    // Made after seven clicks: one reaction at once, then one per click.
    interaction.setTapCount(7);
    show();
    EXPECT_EQ(view->coordinator().extinguishedIndex, 1);
    // Two clicks counted before one update give one reaction.
    interaction.setTapCount(9);
    EXPECT_EQ(view->coordinator().extinguishedIndex, 2);
    // A change of location alone is no click.
    interaction.setTapLocation(Point{5, 5});
    EXPECT_EQ(view->coordinator().extinguishedIndex, 2);
    click();
    EXPECT_EQ(view->coordinator().extinguishedIndex, 3);
}

TEST_F(Village, TheCameraCirclesOnceEveryTwoMinutes) {
    // The eye is the world position of the scene's point of view.
    auto eye = [&] { return graph().pointOfView()->worldPosition(); };
    advanceTo(0);
    EXPECT_NEAR(eye().z, 11, 1e-4);
    EXPECT_NEAR(eye().y, 7, 1e-4);
    // 30 s is a quarter of the 120 s orbit: the eye moves from (0, 7, 11) to (11, 7, 0).
    advanceTo(30);  // a quarter turn counter-clockwise seen from above: from +z round to +x
    EXPECT_NEAR(eye().x, 11, 1e-3);
    EXPECT_NEAR(eye().z, 0, 1e-3);
    advanceTo(120);
    EXPECT_NEAR(eye().z, 11, 1e-3);
}

TEST_F(Village, FirefliesAreBornThreeASecondAndLiveSevenSeconds) {
    ParticleSystem* flies = nullptr;
    // Keeps the last root child that has a particle system; no click has happened yet, so no smoke
    // exists and this finds the fireflies.
    for (const auto& n : graph().root().children())
        if (n->particleSystem) flies = n->particleSystem.get();
    ASSERT_NE(flies, nullptr);
    advanceTo(20);
    // Three births a second with a seven-second life give about 3 × 7 = 21 live particles once t
    // is past 7 s.
    EXPECT_NEAR(static_cast<double>(flies->particles().size()), 21, 1);
    for (const auto& p : flies->particles()) {
        // Firefly origins stay within 5 of the centre in x and between heights 0.55 and 1.05.
        EXPECT_LE(std::abs(p.origin.x), 5.0f);
        EXPECT_GE(p.origin.y, 0.55f - 1e-5f);
        EXPECT_LE(p.origin.y, 1.05f + 1e-5f);
    }
}

TEST_F(Village, WindowsGlowInTheFrameAndGoDarkWhenPutOut) {
    constexpr int W = 320, H = 240;
    // The tall house's window, in front of the camera at the start.
    const auto& coord = view->coordinator();
    // Projects the tall house's glow (index 5) into pixel coordinates of the W × H frame.
    const Point window = testing::project(graph(), coord.windowGlows[5]->position, W, H);
    const Surface lit = frame(W, H, 0);
    EXPECT_GT(glowAt(lit, window), 1.5f);
    EXPECT_LT(glowAt(lit, {W / 2.0, 5}), 0.3f);  // the night sky above
    // Six clicks at t = 0 put out houses 1 to 6, so the tall house's fade runs from 0 to 2. At t =
    // 1.5 it is three quarters through.
    for (int k = 0; k < 6; ++k) click();
    // Three quarters into its fade a window shows it, rather than holding its glow until the end.
    advanceTo(1.5);
    const Surface fading = frame(W, H, 1.5);
    EXPECT_LT(glowAt(fading, window), glowAt(lit, window) * 0.75f);
    advanceTo(3);
    const Surface dark = frame(W, H, 3);
    // By t = 3 the fade is complete, and the window's glow must be under half its lit value.
    EXPECT_LT(glowAt(dark, window), glowAt(lit, window) * 0.5f);
}

TEST_F(Village, AWarmingCopyAtOnePointBuildsAnimatesAndReacts) {
    // A 1×1 render at t = 0.5 must come back opaque and leave the scene fully built, reacting to
    // clicks and moving its camera.
    Surface tiny(1, 1, 1);
    view->render(tiny, 0.5);
    EXPECT_EQ(tiny.pixel(0, 0).a, 1);
    EXPECT_EQ(walls(*this).size(), 7u);
    click();
    EXPECT_EQ(view->coordinator().extinguishedIndex, 1);
    advanceTo(30);
    EXPECT_NEAR(graph().pointOfView()->worldPosition().x, 11, 1e-3);
}

TEST_F(Village, WithoutOpenGLTheDioramaIsBlackAndStillReacts) {
    // The context is marked unavailable before show() so the fresh view's renderer sees no OpenGL.
    // It is restored right after the frame so the setting does not carry into later code.
    diorama::GlContext::simulateUnavailable(true);
    show();  // a fresh view, whose renderer finds no context
    const Surface s = frame(64, 48, 1);
    diorama::GlContext::simulateUnavailable(false);
    // Samples every seventh pixel in each direction; each sample must be opaque black.
    for (int y = 0; y < 48; y += 7)
        for (int x = 0; x < 64; x += 7) {
            const PremulColor c = s.pixel(x, y);
            ASSERT_EQ(c.r + c.g + c.b, 0);
            ASSERT_EQ(c.a, 1);
        }
    click();
    EXPECT_EQ(view->coordinator().extinguishedIndex, 1);
}

}  // namespace
}  // namespace quelm
