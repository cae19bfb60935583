#define GL_GLEXT_PROTOTYPES
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <utility>
#include <vector>

#include "core/Clock.h"
#include "diorama/GlContext.h"
#include "diorama/engine/Meshes.h"
#include "diorama/engine/Programs.h"
#include "diorama/Renderer.h"
#include "diorama/Scene.h"

// Under the address sanitizer, its leak check at exit reads the thread-local blocks it saw Mesa's JIT library
// ask for, and one of them can be a stale record that crashes the check itself (a passing test then fails, as
// this binary's turned out to under ctest): the check keeps to the threads' ordinary thread-local storage.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

namespace quelm::diorama {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// A new node at the top of `s`'s graph.
std::shared_ptr<Node> addNode(Scene& s) {
    auto node = Node::make();
    s.root().addChild(node);
    return node;
}

struct EngineTest : ::testing::Test {
    ManualClock clock{100};  // a clock that does not start at 0, as the host's does not
    Scene scene{clock};

    std::shared_ptr<Node> attach() { return addNode(scene); }
    void at(double seconds) {
        clock.set(100 + seconds);
        scene.advance(clock.now());
    }
};

TEST_F(EngineTest, RotationRepeatedForeverAccumulatesTurns) {
    auto rig = attach();
    scene.run(*rig, Action::repeatForever(Action::rotateBy({0, 2 * kPi, 0}, 120)));
    for (auto [t, turn] :
         std::vector<std::pair<double, float>>{{0, 0}, {30, kPi / 2}, {120, 2 * kPi}, {150, 2.5f * kPi}}) {
        at(t);
        EXPECT_NEAR(rig->eulerAngles.y, turn, 1e-4) << "at " << t;
    }
}

TEST_F(EngineTest, EasedRepeatedMovesRiseAndSinkEachCycle) {
    auto camera = attach();
    camera->position = {0, 0.75f, 0};
    auto breathe = Action::repeatForever(
        Action::sequence({Action::moveBy({0, 0.015f, 0}, 4), Action::moveBy({0, -0.015f, 0}, 4)}));
    breathe->timing = Timing::easeInEaseOut;
    scene.run(*camera, breathe);
    // Eased over the 8 s cycle: a quarter of the way in time is 0.15625 of it in motion (1.25 s of 4).
    const std::vector<std::pair<double, float>> cases{
        {0, 0.75f}, {2, 0.75f + 0.015f * 1.25f / 4}, {4, 0.765f}, {8, 0.75f}, {12, 0.765f}, {80, 0.75f}};
    for (auto [t, y] : cases) {
        at(t);
        EXPECT_NEAR(camera->position.y, y, 1e-5) << "at " << t;
    }
}

TEST_F(EngineTest, CustomBlocksSeeTheElapsedTimeOfTheirCurrentRunOnly) {
    auto node = attach();
    std::vector<double> seen;
    scene.run(*node,
              Action::repeatForever(Action::sequence(
                  {Action::custom(0.08, [&](Node&, double e) { seen.push_back(e); }), Action::wait(0.05)})),
              "flicker");
    EXPECT_TRUE(node->hasAction("flicker"));
    at(0.04);
    at(0.1);   // in the wait: no call
    at(0.17);  // second run, 0.04 in
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NEAR(seen[0], 0.04, 1e-9);
    EXPECT_NEAR(seen[1], 0.04, 1e-9);
}

TEST_F(EngineTest, TransactionsAnimateFromWhatIsOnScreen) {
    Light light;
    light.intensity.set(250);
    Transaction(scene, 2.0).setIntensity(light, 0);
    EXPECT_EQ(light.intensity.value(), 0);  // the value last set
    for (auto [t, shown] : std::vector<std::pair<double, float>>{{0, 250}, {1, 125}, {2, 0}, {5, 0}})
        EXPECT_NEAR(light.intensity.presented(clock.now() + t), shown, 1e-3) << "at " << t;

    // Turned back half-way: the new fade starts where the light is seen, not where it was set.
    clock.advance(1);
    Transaction(scene, 1.5).setIntensity(light, 180);
    EXPECT_NEAR(light.intensity.presented(clock.now()), 125, 1e-3);
    EXPECT_NEAR(light.intensity.presented(clock.now() + 0.75), 152.5, 1e-3);
    EXPECT_NEAR(light.intensity.presented(clock.now() + 1.5), 180, 1e-3);

    // A duration of 0, and a direct write, set the value at once.
    Material m;
    Transaction(scene, 0).setEmission(m, {0.6f, 0.6f, 0.6f});
    EXPECT_EQ(m.emission.presented(clock.now()), (Rgb{0.6f, 0.6f, 0.6f}));
    Transaction(scene, 1).setEmission(m, {0, 0, 0});
    m.emission.set({0.3f, 0.35f, 0.8f});
    EXPECT_EQ(m.emission.presented(clock.now() + 0.5), (Rgb{0.3f, 0.35f, 0.8f}));
}

TEST_F(EngineTest, ContinuousEmitterKeepsRateTimesLifeAlive) {
    ParticleSystem ps;
    ps.birthRate = 4;
    ps.lifeSpan = 5;
    ps.direction = {0, 0, 0};
    ps.spreadingAngle = 360;
    ps.velocity = 0.15f;
    ps.startAt(0);
    ps.advance(2, {});
    EXPECT_NEAR(static_cast<double>(ps.particles().size()), 8, 1);
    ps.advance(30, {});
    EXPECT_NEAR(static_cast<double>(ps.particles().size()), 20, 1);
    EXPECT_NEAR(static_cast<double>(ps.born()), 120, 1);
    for (const auto& p : ps.particles()) {
        EXPECT_LT(30 - p.birth, 5.0);
        EXPECT_NEAR(length(ps.positionOf(p, 30) - p.origin), length(p.velocity) * (30 - p.birth), 1e-3);
    }
}

TEST_F(EngineTest, BurstEmitsForItsDurationThenDiesOut) {
    ParticleSystem ps;
    ps.birthRate = 40;
    ps.birthRateVariation = 10;
    ps.emissionDuration = 0.4;
    ps.loops = false;
    ps.lifeSpan = 1.5;
    ps.direction = {0, 1, 0};
    ps.spreadingAngle = 30;
    ps.velocity = 0.15f;
    ps.emitter = ParticleSystem::Emitter::sphere;
    ps.emitterRadius = 0.02f;
    ps.startAt(10);
    ps.advance(10.5, {1, 2, 3});
    EXPECT_GE(ps.born(), 12u);
    EXPECT_LE(ps.born(), 22u);
    for (const auto& p : ps.particles()) {
        EXPECT_LE(length(p.origin - Vec3{1, 2, 3}), 0.02f + 1e-6f);
        // Within 15 degrees of straight up.
        EXPECT_GE(p.velocity.y / length(p.velocity), std::cos(15 * kPi / 180) - 1e-4);
    }
    const auto born = ps.born();
    ps.advance(11.45, {1, 2, 3});
    EXPECT_EQ(ps.born(), born);
    EXPECT_FALSE(ps.particles().empty());
    ps.advance(11.9, {1, 2, 3});
    EXPECT_TRUE(ps.particles().empty());
}

TEST_F(EngineTest, LookAtAimsTheMinusZAxisAndSurvivesAttachingToARig) {
    auto camera = Node::make();
    camera->position = {0, 7, 11};
    camera->lookAt({0, 0.5f, 0});
    auto rig = attach();
    rig->addChild(camera);
    const Vec3 forward = normalize(camera->worldTransform().transformVector({0, 0, -1}));
    const Vec3 expected = normalize(Vec3{0, -6.5f, -11});
    EXPECT_NEAR(dot(forward, expected), 1, 1e-5);
    rig->eulerAngles.y = kPi / 2;  // a quarter turn of the rig carries the camera round to +x
    const Vec3 p = camera->worldPosition();
    EXPECT_NEAR(p.x, 11, 1e-4);
    EXPECT_NEAR(p.z, 0, 1e-4);
    camera->removeFromParent();
    EXPECT_TRUE(rig->children().empty());
    EXPECT_EQ(camera->parent(), nullptr);
}

TEST_F(EngineTest, ANodeKeptPastItsGraphForgetsItsParent) {
    std::shared_ptr<Node> kept = Node::make();
    kept->position = {1, 2, 3};
    {
        Scene gone(clock);
        auto rig = addNode(gone);
        rig->position = {10, 0, 0};
        rig->addChild(kept);
    }
    EXPECT_EQ(kept->parent(), nullptr);
    EXPECT_EQ(kept->worldPosition(), (Vec3{1, 2, 3}));
    kept->removeFromParent();  // nothing left to leave
    attach()->addChild(kept);  // and it may join another graph
    EXPECT_EQ(kept->parent(), scene.root().children().back().get());
}

// A surface program is kept while a view that drew with it is: forgetting one view leaves it to another,
// forgetting the last deletes it, and it is made anew when asked for again.
TEST(Programs, AVariantLastsAsLongAsTheViewsThatDrewWithIt) {
    const std::shared_ptr<GlContext> context = GlContext::shared();
    ASSERT_TRUE(context && context->makeCurrent()) << "no OpenGL context could be made";
    Programs programs;
    const int first = 0, second = 0;
    const auto variant = [&](const void* view) {
        return programs.surface(true, 0, 0, 2, 0, 0, false, Pass::opaque, view).id;
    };
    const GLuint id = variant(&first);
    ASSERT_TRUE(linked(id));
    EXPECT_EQ(variant(&second), id);
    programs.forget(&first);
    EXPECT_TRUE(glIsProgram(id));
    programs.forget(&second);
    EXPECT_FALSE(glIsProgram(id));
    EXPECT_TRUE(linked(variant(&first)));
    // The programs every view shares are never deleted.
    programs.forget(&first);
    EXPECT_TRUE(glIsProgram(programs.mesh[0].id) && glIsProgram(programs.mesh[1].id));
}

TEST(Meshes, EveryShapeFillsExactlyItsBounds) {
    struct Case {
        std::shared_ptr<Geometry> g;
        Vec3 half;
    };
    const std::vector<Case> cases{
        {Geometry::box(1.4f, 1.2f, 1.0f, 0, nullptr), {0.7f, 0.6f, 0.5f}},
        {Geometry::box(2, 3, 2, 0.3f, nullptr), {1, 1.5f, 1}},
        {Geometry::box(0.07f, 0.07f, 0.05f, 0.1f, nullptr), {0.035f, 0.035f, 0.025f}},  // radius beyond the box
        {Geometry::pyramid(1.25f, 0.55f, 0.9f, nullptr), {0.625f, 0.275f, 0.45f}},
        {Geometry::cylinder(0.06f, 0.28f, nullptr), {0.06f, 0.14f, 0.06f}},
        {Geometry::cone(0, 0.4f, 0.9f, nullptr), {0.4f, 0.45f, 0.4f}},
        {Geometry::sphere(1.2f, nullptr), {1.2f, 1.2f, 1.2f}},
        {Geometry::plane(0.52f, 0.38f, nullptr), {0.26f, 0.19f, 0}},
    };
    for (const Case& c : cases)
        for (int detail = 0; detail <= kFinestDetail; ++detail) {
            SCOPED_TRACE(detail);
            const MeshData mesh = buildMesh(*c.g, detail);
            Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
            for (std::size_t i = 0; i < mesh.vertices.size(); i += 6) {
                lo = {std::min(lo.x, mesh.vertices[i]), std::min(lo.y, mesh.vertices[i + 1]),
                      std::min(lo.z, mesh.vertices[i + 2])};
                hi = {std::max(hi.x, mesh.vertices[i]), std::max(hi.y, mesh.vertices[i + 1]),
                      std::max(hi.z, mesh.vertices[i + 2])};
                EXPECT_NEAR(length({mesh.vertices[i + 3], mesh.vertices[i + 4], mesh.vertices[i + 5]}), 1, 1e-4);
            }
            EXPECT_NEAR(hi.x, c.half.x, 1e-5);
            EXPECT_NEAR(-lo.x, c.half.x, 1e-5);
            EXPECT_NEAR(hi.y, c.half.y, 1e-5);
            EXPECT_NEAR(-lo.y, c.half.y, 1e-5);
            EXPECT_NEAR(hi.z, c.half.z, 1e-5);
            EXPECT_NEAR(-lo.z, c.half.z, 1e-5);
            ASSERT_EQ(mesh.indices.size() % 3, 0u);
            for (auto index : mesh.indices) ASSERT_LT(index, mesh.vertices.size() / 6);
        }
}

TEST(Meshes, TrianglesFaceOutwards) {
    for (const auto& g : {Geometry::box(1, 2, 3, 0.2f, nullptr), Geometry::pyramid(1, 1, 1, nullptr),
                          Geometry::cone(0, 0.5f, 1, nullptr), Geometry::sphere(1, nullptr)})
        for (int detail = 0; detail <= kFinestDetail; ++detail) {
            const MeshData mesh = buildMesh(*g, detail);
            auto vertex = [&](std::uint32_t i) {
                return Vec3{mesh.vertices[i * 6], mesh.vertices[i * 6 + 1], mesh.vertices[i * 6 + 2]};
            };
            for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
                const Vec3 a = vertex(mesh.indices[t]), b = vertex(mesh.indices[t + 1]),
                           c = vertex(mesh.indices[t + 2]);
                const Vec3 n = cross(b - a, c - a);
                if (length(n) < 1e-9f) continue;  // degenerate slivers at rounded corners
                EXPECT_GE(dot(n, (a + b + c) * (1.0f / 3)), -1e-6f);
            }
        }
}

// A lamp over a white box: the box shows lit, the sky stays the background. The whole picture is drawn, as on
// a GPU, whatever the driver, but where a test asks for the light one.
struct RenderTest : EngineTest {
    static constexpr int W = 160, H = 120;
    std::vector<float> pixels = std::vector<float>(static_cast<std::size_t>(W * H * 4), -1.0f);

    void SetUp() override { Renderer::chooseLook(Renderer::Look::full); }
    void TearDown() override { Renderer::chooseLook(Renderer::Look::automatic); }

    void buildBoxUnderLamp() {
        auto box = attach();
        box->geometry = Geometry::box(1, 1, 1, 0.05f, Material::matte({0.9f, 0.9f, 0.9f}));
        auto lamp = attach();
        lamp->light = std::make_shared<Light>();
        lamp->light->type = LightType::omni;
        lamp->light->intensity.set(1000);
        lamp->position = {1, 2, 3};
        auto camera = attach();
        camera->camera = std::make_shared<Camera>();
        camera->position = {0, 0, 4};
        camera->lookAt({0, 0, 0});
        scene.background = {0, 0, 0.5f};
    }
    // A glowing white box on black, seen by a camera four units down the z axis: the box and the camera.
    std::pair<std::shared_ptr<Node>, std::shared_ptr<Node>> whiteBoxOnBlack(Vec3 size, float intensity) {
        auto box = attach();
        box->geometry = Geometry::box(size.x, size.y, size.z, 0, Material::glowing({1, 1, 1}, intensity, true));
        auto eye = attach();
        eye->camera = std::make_shared<Camera>();
        eye->position = {0, 0, 4};
        eye->lookAt({0, 0, 0});
        scene.background = {0, 0, 0};
        return {box, eye};
    }
    float at(int x, int y, int channel) const { return pixels[static_cast<std::size_t>((y * W + x) * 4 + channel)]; }
    // The pixel where the camera on `eye` (its default field of view) sees the world point `p`.
    float seen(const Node& eye, Vec3 p, int channel = 0) const {
        const Mat4 world = eye.worldTransform();
        const Mat4 viewProj = Mat4::perspective(60, static_cast<float>(W) / H, 0.1f, 100) *
                              Mat4::lookAlong(world.translation(), normalize(world.transformVector({0, 0, -1})),
                                              normalize(world.transformVector({0, 1, 0})));
        const Vec3 ndc{viewProj.at(0, 0) * p.x + viewProj.at(0, 1) * p.y + viewProj.at(0, 2) * p.z + viewProj.at(0, 3),
                       viewProj.at(1, 0) * p.x + viewProj.at(1, 1) * p.y + viewProj.at(1, 2) * p.z + viewProj.at(1, 3),
                       viewProj.at(3, 0) * p.x + viewProj.at(3, 1) * p.y + viewProj.at(3, 2) * p.z + viewProj.at(3, 3)};
        const int x = static_cast<int>((ndc.x / ndc.z * 0.5f + 0.5f) * W);
        const int y = static_cast<int>((0.5f - ndc.y / ndc.z * 0.5f) * H);
        EXPECT_TRUE(x >= 0 && x < W && y >= 0 && y < H);
        return at(std::clamp(x, 0, W - 1), std::clamp(y, 0, H - 1), channel);
    }
};

TEST_F(RenderTest, ALitBoxComesBackIntoTheFrame) {
    buildBoxUnderLamp();
    Renderer renderer;
    ASSERT_TRUE(renderer.available()) << "no OpenGL context could be made";
    ASSERT_TRUE(renderer.render(scene, clock.now(), W, H, pixels.data()));
    EXPECT_GT(at(W / 2, H / 2, 0), 0.3f);  // the box's face, lit
    EXPECT_LT(at(2, 2, 0), 0.05f);         // the background: dark blue
    EXPECT_GT(at(2, 2, 2), at(2, 2, 0));
    for (std::size_t i = 3; i < pixels.size(); i += 4) ASSERT_EQ(pixels[i], 1.0f);

    // The light going out darkens the box.
    scene.root().children()[1]->light->intensity.set(0);
    ASSERT_TRUE(renderer.render(scene, clock.now(), W, H, pixels.data()));
    EXPECT_LT(at(W / 2, H / 2, 0), 0.1f);
}

// A box floating over the floor in a shadow-casting light: its shadow darkens the floor where the light
// falls past it (points the box does not hide from the camera), on the frame that draws the maps and on
// the next, which reads them as kept. Both maps
// are exercised: the spot's shadow is the second map when a dark directional light casts the first. The
// shadow also falls on the floor far from the middle, where it is not baked, and on a table under the box,
// since a map is read only where something can throw a shadow.
TEST_F(RenderTest, AFloatingBoxShadowsTheFloorUnderItsLight) {
    struct Case {
        const char* name;
        bool spot;
        Vec3 shadowed, lit;  // on the floor, or on the table's top
        Vec3 offset{};       // of the whole set-up
        bool table = false;
    };
    const Case cases[] = {
        {"directional, first map", false, {-0.6f, 0, 0}, {0.9f, 0, -0.6f}},
        {"spot, second map", true, {-0.45f, 0, 0}, {0.9f, 0, -0.6f}},
        {"directional, far from the middle", false, {-0.6f, 0, 0}, {0.9f, 0, -0.6f}, {20, 0, -14}},
        {"directional, on a table", false, {-0.45f, 0.2f, 0}, {0.9f, 0.2f, -0.6f}, {}, true},
        {"spot, on a table", true, {-0.3f, 0.2f, 0}, {0.9f, 0.2f, -0.6f}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock caseClock{100};
        Scene s{caseClock};
        auto add = [&] { return addNode(s); };
        add()->geometry = Geometry::floor(0, Material::matte({0.8f, 0.8f, 0.8f}));
        if (c.table) {
            auto table = add();
            table->geometry = Geometry::box(3, 0.2f, 3, 0, Material::matte({0.8f, 0.8f, 0.8f}));
            table->position = c.offset + Vec3{0, 0.1f, 0};
        }
        auto box = add();
        box->geometry = Geometry::box(0.5f, 0.5f, 0.5f, 0, Material::matte({0.8f, 0.8f, 0.8f}));
        box->position = c.offset + Vec3{0, 1, 0};
        auto sun = add();
        sun->light = std::make_shared<Light>();
        sun->light->type = LightType::directional;
        sun->light->castsShadows = true;
        sun->eulerAngles = {-kPi / 3, kPi / 2, 0};  // down and towards -x
        if (c.spot) {
            sun->light->intensity.set(0);
            auto lamp = add();
            lamp->light = std::make_shared<Light>();
            lamp->light->type = LightType::spot;
            lamp->light->castsShadows = true;
            lamp->light->spotOuterAngle = 120;
            lamp->light->spotInnerAngle = 100;
            lamp->position = c.offset + Vec3{0.6f, 3, 0};
            lamp->eulerAngles = {-kPi / 2, 0, 0};  // straight down
        }
        auto eye = add();
        eye->camera = std::make_shared<Camera>();
        eye->position = c.offset + Vec3{0, 5, 3};
        eye->lookAt(c.offset);
        auto brightness = [&](Vec3 p) { return seen(*eye, c.offset + p); };
        Renderer renderer;
        ASSERT_TRUE(renderer.available()) << "no OpenGL context could be made";
        for (int frame = 0; frame < 2; ++frame) {
            ASSERT_TRUE(renderer.render(s, caseClock.now(), W, H, pixels.data(), 1));
            EXPECT_GT(brightness(c.lit), 0.2f) << "frame " << frame;
            EXPECT_LT(brightness(c.shadowed), 0.6f * brightness(c.lit)) << "frame " << frame;
        }
    }
}

// A light from a direction shades a box the same wherever the box stands and wherever the light falls in its
// table (before or after a lamp that reaches the box), while the lamp's share still fades with its distance.
TEST_F(RenderTest, ALightFromADirectionShadesAlikeEverywhere) {
    struct Case {
        const char* name;
        bool sunFirst;
        Vec3 offset;  // of the whole set-up
    };
    const Case cases[] = {
        {"first in the table", true, {}},
        {"after the lamp", false, {}},
        {"far from the middle", true, {20, 0, -14}},
        {"after the lamp, far from the middle", false, {-30, 5, 25}},
    };
    const Vec3 top{0, 0.5f, 0}, front{0, 0, 0.5f};
    std::vector<float> first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock caseClock{100};
        Scene s{caseClock};
        auto add = [&] { return addNode(s); };
        auto box = add();
        box->geometry = Geometry::box(1, 1, 1, 0, Material::matte({0.8f, 0.8f, 0.8f}));
        box->position = c.offset;
        auto addSun = [&] {
            auto sun = add();
            sun->light = std::make_shared<Light>();
            sun->light->type = LightType::directional;
            sun->light->intensity.set(400);
            sun->eulerAngles = {-kPi / 4, kPi / 6, 0};
            return sun;
        };
        std::shared_ptr<Node> sun;
        if (c.sunFirst) sun = addSun();
        auto lamp = add();
        lamp->light = std::make_shared<Light>();
        lamp->light->type = LightType::omni;
        lamp->light->intensity.set(1000);
        lamp->light->attenuationEnd = 6;
        lamp->position = c.offset + Vec3{-1, 2, 2};
        if (!c.sunFirst) sun = addSun();
        auto eye = add();
        eye->camera = std::make_shared<Camera>();
        eye->position = c.offset + Vec3{1, 2, 3};
        eye->lookAt(c.offset);
        Renderer renderer;
        ASSERT_TRUE(renderer.available()) << "no OpenGL context could be made";
        ASSERT_TRUE(renderer.render(s, caseClock.now(), W, H, pixels.data(), 1));
        std::vector<float> shades;
        for (const Vec3 p : {top, front})
            for (int channel = 0; channel < 3; ++channel) shades.push_back(seen(*eye, c.offset + p, channel));
        if (first.empty()) first = shades;
        for (std::size_t i = 0; i < shades.size(); ++i) EXPECT_NEAR(shades[i], first[i], 2.5f / 255) << i;

        // Both lights show: each alone leaves the box darker.
        for (Node* alone : {sun.get(), lamp.get()}) {
            alone->light->intensity.set(0);
            ASSERT_TRUE(renderer.render(s, caseClock.now(), W, H, pixels.data(), 1));
            EXPECT_LT(seen(*eye, c.offset + top), shades[0] - 0.05f);
            alone->light->intensity.set(alone == sun.get() ? 400 : 1000);
        }
    }
}

// What lies out of view is left undrawn, judged by its bounds as placed: a glow just above the frame still shows
// as its mirror image on the floor, and a glowing box whose middle lies beyond the frame's edge, scaled up by its
// parent, still shows its part that reaches into view.
TEST_F(RenderTest, WhatReachesIntoViewIsDrawnWhereItsMiddleLiesOutside) {
    auto eye = attach();
    eye->camera = std::make_shared<Camera>();
    auto floor = attach();
    floor->geometry = Geometry::floor(1, Material::matte({0.05f, 0.05f, 0.05f}));
    Renderer renderer;
    ASSERT_TRUE(renderer.available()) << "no OpenGL context could be made";

    // Looking down at 45 degrees: the frame's top edge runs 15 degrees below the horizon, over the glow.
    eye->position = {0, 2, 0};
    eye->lookAt({0, 0, -2});
    auto glow = attach();
    glow->geometry = Geometry::sphere(0.1f, Material::glowing({1, 1, 1}, 5, true));
    glow->position = {0, 0.6f, -6};
    ASSERT_TRUE(renderer.render(scene, clock.now(), W, H, pixels.data(), 1));
    EXPECT_GT(seen(*eye, {0, -0.6f, -6}), 0.1f);  // its image
    EXPECT_LT(seen(*eye, {1, 0, -6}), 0.02f);     // the floor beside it

    glow->geometry.reset();
    eye->position = {0, 1, 0};
    eye->lookAt({0, 1, -1});
    auto parent = attach();
    parent->scale = {10, 10, 10};
    parent->position = {4.3f, 1, -5};
    auto box = Node::make();
    box->geometry = Geometry::box(0.2f, 0.2f, 0.2f, 0, Material::glowing({1, 1, 1}, 5, true));
    parent->addChild(box);
    ASSERT_TRUE(renderer.render(scene, clock.now(), W, H, pixels.data(), 1));
    EXPECT_GT(seen(*eye, {3.3f, 1, -5.5f}), 0.3f);  // its side towards the middle of the view
}

// The floor under what lies flat on it is left undrawn where it is hidden; where the floor is seen, it must
// still be there, not the background: under the near edge of a mat that lies a little above the floor, seen
// low, past the corners of a mat turned on the floor, and under a mat one can see through.
TEST_F(RenderTest, TheFloorIsSeenBesideAndUnderAMat) {
    struct Case {
        const char* name;
        Vec3 eye, target;
        float turn, opacity;
        Vec3 floorSeen;
    };
    const Case cases[] = {
        // Rays to the floor a little inside the near edge slip through the gap under the mat.
        {"under its near edge", {0, 0.2f, 1.25f}, {0, 0, 0.8f}, 0, 1, {0, 0, 0.988f}},
        {"past its corners when turned", {0, 3, 0.01f}, {0, 0, 0}, kPi / 4, 1, {0.9f, 0, 0.9f}},
        {"through it when it is not opaque", {0, 3, 0.01f}, {0, 0, 0}, 0, 0.5f, {0.2f, 0, 0.2f}},
    };
    scene.background = {0, 0, 1};
    auto floor = attach();
    floor->geometry = Geometry::floor(0, Material::glowing({1, 1, 1}, 1, true));
    auto mat = attach();
    mat->position = {0, 0.019f, 0};
    auto eye = attach();
    eye->camera = std::make_shared<Camera>();
    Renderer renderer;
    ASSERT_TRUE(renderer.available()) << "no OpenGL context could be made";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto black = Material::matte({0, 0, 0});
        black->transparency = c.opacity;
        mat->geometry = Geometry::box(2, 0.001f, 2, 0.0004f, black);
        mat->eulerAngles = {0, c.turn, 0};
        eye->position = c.eye;
        eye->lookAt(c.target);
        ASSERT_TRUE(renderer.render(scene, clock.now(), W, H, pixels.data(), 1));
        EXPECT_GT(seen(*eye, c.floorSeen, 0), 0.3f);
        if (c.opacity == 1) {
            EXPECT_LT(seen(*eye, {0, 0, 0}, 2), 0.02f);  // the mat itself, hiding the floor
        }
    }
}

// Where a shadow light makes the renderer bake the floor, what it keeps between frames must not hide the other
// point lights' changes: a lamp over the floor that is dimmed, coloured, faded or moved after the bake shows so
// on the floor.
TEST_F(RenderTest, ALampChangedAfterTheFloorWasBakedShowsOnTheFloor) {
    auto floor = attach();
    floor->geometry = Geometry::floor(0, Material::matte({0.8f, 0.8f, 0.8f}));
    auto moon = attach();  // dark, but it throws shadows
    moon->light = std::make_shared<Light>();
    moon->light->type = LightType::directional;
    moon->light->castsShadows = true;
    moon->light->intensity.set(0);
    moon->eulerAngles = {-kPi / 3, 0, 0};
    auto lamp = attach();
    lamp->light = std::make_shared<Light>();
    lamp->light->type = LightType::omni;
    lamp->light->attenuationEnd = 2;
    lamp->position = {-1, 0.5f, 0};
    auto eye = attach();
    eye->camera = std::make_shared<Camera>();
    eye->position = {0, 5, 3};
    eye->lookAt({0, 0, 0});
    const Vec3 under{-1, 0, 0}, across{1.5f, 0, 0};
    Renderer renderer;
    ASSERT_TRUE(renderer.available()) << "no OpenGL context could be made";
    // Twice: on the frame that sees the change and on the next, when nothing changed since.
    auto frame = [&] {
        for (int k = 0; k < 2; ++k) ASSERT_TRUE(renderer.render(scene, clock.now(), W, H, pixels.data(), 1));
    };

    lamp->light->intensity.set(1000);
    frame();
    const float full = seen(*eye, under);
    EXPECT_GT(full, 0.3f);
    EXPECT_LT(seen(*eye, across), 0.02f);  // out of its reach

    lamp->light->intensity.set(250);
    frame();
    EXPECT_LT(seen(*eye, under), 0.8f * full);
    EXPECT_GT(seen(*eye, under), 0.1f);

    lamp->light->color.set({1, 0, 0});
    frame();
    EXPECT_GT(seen(*eye, under, 0), 0.1f);
    EXPECT_LT(seen(*eye, under, 1), 0.02f);

    // A fade shows part-way on every frame, and ends dark.
    lamp->light->color.set({1, 1, 1});
    lamp->light->intensity.set(1000);
    frame();
    Transaction(scene, 2).setIntensity(*lamp->light, 0);
    float last = seen(*eye, under);
    for (double t : {0.5, 1.0, 1.5}) {
        clock.set(100 + t);
        frame();
        EXPECT_LT(seen(*eye, under), last - 0.02f) << "at " << t;
        last = seen(*eye, under);
    }
    clock.set(102.5);
    frame();
    EXPECT_LT(seen(*eye, under), 0.02f);

    lamp->light->intensity.set(1000);
    lamp->position = {1.5f, 0.5f, 0};
    frame();
    EXPECT_LT(seen(*eye, under), 0.02f);
    EXPECT_GT(seen(*eye, across), 0.3f);
}

// A surface with no light of its own to shade it shows one colour where the fog is the same all over it; so
// drawn, it must match what the full surface program draws once a light too faint to see reaches it: the
// floor about the camera (no fog yet), a box far in the fog, and the floor between them, where the fog rises.
TEST_F(RenderTest, ASurfaceOfOneColourMatchesItsFullProgram) {
    scene.fogStart = 36;
    scene.fogEnd = 60;
    scene.fogColor = {0.6f, 0.15f, 0.1f};
    auto floor = attach();
    floor->geometry = Geometry::floor(0, Material::matte({0.3f, 0.6f, 0.4f}));
    auto box = attach();
    box->geometry = Geometry::box(20, 8, 1, 0, Material::matte({0.2f, 0.4f, 0.9f}));
    box->position = {0, 4, -100};
    auto ambient = attach();
    ambient->light = std::make_shared<Light>();
    ambient->light->type = LightType::ambient;
    ambient->light->intensity.set(500);
    auto faint = attach();
    faint->light = std::make_shared<Light>();
    faint->light->type = LightType::directional;
    faint->eulerAngles = {-kPi / 3, 0, 0};
    auto eye = attach();
    eye->camera = std::make_shared<Camera>();
    eye->camera->zFar = 200;
    eye->position = {0.5f, 2, 0.5f};
    eye->lookAt({0.5f, 1.5f, -20});

    Renderer renderer;
    ASSERT_TRUE(renderer.available()) << "no OpenGL context could be made";
    faint->light->intensity.set(0);
    ASSERT_TRUE(renderer.render(scene, clock.now(), W, H, pixels.data(), 1));
    const std::vector<float> flat = pixels;
    faint->light->intensity.set(0.001f);
    ASSERT_TRUE(renderer.render(scene, clock.now(), W, H, pixels.data(), 1));
    const Vec3 near{0.5f, 0, -6}, fogging{0.5f, 0, -45}, fogged{0, 4, -99.5f};
    for (const Vec3 p : {near, fogging, fogged}) EXPECT_GT(seen(*eye, p, 1), 0.02f) << "something is drawn at " << p.z;
    float largest = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) largest = std::max(largest, std::fabs(pixels[i] - flat[i]));
    EXPECT_LE(largest, 2.5f / 255);
}

// A small bright square high on the right glows about itself, above and below it alike, and nowhere near
// where it would stand upside down; the glow is the same whichever way its rows are shared out, and gone
// with the camera's bloom.
TEST_F(RenderTest, ABrightSquareGlowsAboutItsPlace) {
    auto [square, eye] = whiteBoxOnBlack({0.3f, 0.3f, 0.3f}, 4);
    square->position = {1.5f, 1.2f, 0};
    eye->camera->bloomIntensity = 1;
    eye->camera->bloomThreshold = 0.5f;
    Renderer renderer;
    ASSERT_TRUE(renderer.available()) << "no OpenGL context could be made";

    ASSERT_TRUE(renderer.render(scene, clock.now(), W, H, pixels.data(), 1));
    const std::vector<float> whole = pixels;
    EXPECT_GT(seen(*eye, {1.5f, 1.2f, 0.15f}), 0.9f);
    const float above = seen(*eye, {1.5f, 1.65f, 0.15f}), below = seen(*eye, {1.5f, 0.75f, 0.15f});
    EXPECT_GT(above, 0.02f);
    EXPECT_NEAR(above, below, 0.02f);
    EXPECT_EQ(seen(*eye, {1.5f, -1.2f, 0.15f}), 0.0f);

    // Rows shared out in uneven parts, the last first.
    const Renderer::ForRows parts = [](int count, const std::function<void(int, int)>& body) {
        for (int end = count; end > 0; end -= 7) body(std::max(0, end - 7), end);
    };
    ASSERT_TRUE(renderer.render(scene, clock.now(), W, H, pixels.data(), 1, parts));
    EXPECT_EQ(pixels, whole);

    eye->camera->bloomIntensity = 0;
    ASSERT_TRUE(renderer.render(scene, clock.now(), W, H, pixels.data(), 1));
    EXPECT_EQ(seen(*eye, {1.5f, 1.65f, 0.15f}), 0.0f);
}

// A white square turned on black, in frames whose widths the resolve packs four, two and one pixels to a
// texel, and as on a driver without texture views: each pixel along its edges is resolved near the mean of its
// covered samples in linear light (a quarter, half, three quarters), not of their encoded bytes, all of those
// are seen, and each row rises to the square and falls after it once, in the order its pixels stand.
TEST_F(RenderTest, EdgesResolveNearTheMeanOfTheirSamplesInLinearLight) {
    auto [square, eye] = whiteBoxOnBlack({1.5f, 1.5f, 0.1f}, 40);
    square->eulerAngles = {0, 0, 0.3f};
    // Encoded, for none to all of four samples covered.
    std::array<float, 5> levels{};
    for (std::size_t k = 0; k < levels.size(); ++k) {
        const float x = static_cast<float>(k) / 4;
        levels[k] = x <= 0.0031308f ? x * 12.92f : 1.055f * std::pow(x, 1 / 2.4f) - 0.055f;
    }
    for (const auto& [views, width] : {std::pair{true, W}, {true, W + 2}, {true, W + 1}, {false, W}}) {
        SCOPED_TRACE(::testing::Message() << width << " wide" << (views ? "" : ", without texture views"));
        Renderer::simulateWithoutTextureViews(!views);
        Renderer renderer;
        Renderer::simulateWithoutTextureViews(false);
        ASSERT_TRUE(renderer.available()) << "no OpenGL context could be made";
        std::vector<float> frame(static_cast<std::size_t>(width * H * 4));
        ASSERT_TRUE(renderer.render(scene, clock.now(), width, H, frame.data(), 1));
        std::array<int, 5> seenAt{};
        for (int y = 0; y < H; ++y) {
            float last = 0;
            bool falling = false;
            for (int x = 0; x < width; ++x) {
                const float v = frame[static_cast<std::size_t>((y * width + x) * 4)];
                std::size_t k = 0;
                for (std::size_t j = 1; j < levels.size(); ++j)
                    if (std::fabs(v - levels[j]) < std::fabs(v - levels[k])) k = j;
                ASSERT_LE(std::fabs(v - levels[k]), 10.5f / 255) << "at " << x << ", " << y;
                ++seenAt[k];
                // The square's inside is dithered by a step or two.
                ASSERT_FALSE(falling && v > last + 2.5f / 255) << "rises again at " << x << ", " << y;
                falling = falling || v < last - 2.5f / 255;
                last = v;
            }
        }
        for (std::size_t k = 0; k < levels.size(); ++k) EXPECT_GT(seenAt[k], 0) << k << " of 4 samples covered";
    }
}

// The light picture (one sample a pixel at half the size, filtered up) of a lit box off the middle, in
// frames whose widths the scaling packs four, two and one pixels to a texel: it stands where the full one does,
// the right way up, and differs from it only about the box's edges.
TEST_F(RenderTest, TheLightPictureStaysCloseToTheFullOne) {
    buildBoxUnderLamp();
    scene.root().children()[0]->position = {0.6f, 0.3f, 0};
    for (const int width : {W, W + 2, W + 1}) {
        SCOPED_TRACE(::testing::Message() << width << " wide");
        std::vector<std::vector<float>> frames;
        for (const auto look : {Renderer::Look::full, Renderer::Look::light}) {
            Renderer::chooseLook(look);
            Renderer renderer;
            ASSERT_TRUE(renderer.available()) << "no OpenGL context could be made";
            EXPECT_EQ(renderer.light(), look == Renderer::Look::light);
            frames.emplace_back(static_cast<std::size_t>(width * H * 4));
            ASSERT_TRUE(renderer.render(scene, clock.now(), width, H, frames.back().data(), 1));
        }
        double total = 0;
        int far = 0;
        for (std::size_t i = 0; i < frames[0].size(); ++i) {
            if (i % 4 == 3) {
                ASSERT_EQ(frames[1][i], 1.0f);
                continue;
            }
            const float d = std::fabs(frames[0][i] - frames[1][i]);
            total += d;
            far += d > 24.0f / 255;
        }
        EXPECT_LT(total / (width * H * 3), 2.0 / 255);
        // Only along the box's outline, a few hundred pixels' channels.
        EXPECT_LT(far, width * H * 3 / 50);
    }
}

TEST_F(RenderTest, WithoutOpenGLTheFrameIsBlack) {
    buildBoxUnderLamp();
    GlContext::simulateUnavailable(true);
    Renderer renderer;
    GlContext::simulateUnavailable(false);
    EXPECT_FALSE(renderer.available());
    EXPECT_FALSE(renderer.render(scene, clock.now(), W, H, pixels.data()));
    for (std::size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], i % 4 == 3 ? 1.0f : 0.0f);
}

}  // namespace
}  // namespace quelm::diorama
