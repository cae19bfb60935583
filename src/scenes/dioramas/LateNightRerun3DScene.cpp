/*
 * Builds a dark bedroom lit mostly by a television, and makes a tap change the channel. `addTV`
 * stores the screen, scanline and light nodes in the shared `Coordinator`; the other `add…`
 * helpers only place geometry and actions. `tapReaction` moves `channel` on modulo five. It queues
 * an immediate switch to grey, then a 0.1 s fade to the next channel's colour 0.12 s later, both
 * through `tune`. Each queued closure holds its own copy of the `coord_` pointer. The shimmer and
 * flicker actions on the screen and light run for as long as the scene does.
 */
#include "scenes/dioramas/LateNightRerun3DScene.h"

#include <cmath>
#include <numbers>

#include "core/SplitMix64.h"
#include "core/SystemRandom.h"

namespace quelm {

using namespace diorama;
using namespace diorama_build;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// The blank grey shown for a moment between channels.
constexpr Rgb kGrey{0.6f, 0.6f, 0.6f};

// Three sines of different speed give an irregular blue cast: red 0.22–0.38, green 0.29–0.41, blue
// 0.7–0.9. At e = 0 it returns (0.3, 0.41, 0.8).
Rgb shimmer(double elapsed) {
    const auto e = static_cast<float>(elapsed);
    return {0.3f + 0.08f * std::sin(4.5f * e), 0.35f + 0.06f * std::cos(3.2f * e), 0.8f + 0.1f * std::sin(5.8f * e)};
}

std::shared_ptr<Node> placeTurned(Scene& scene, std::shared_ptr<Geometry> g, Vec3 position, Vec3 euler) {
    auto node = place(scene, std::move(g), position);
    node->eulerAngles = euler;
    return node;
}

// The back wall is at z = -3, the side walls at x = ±3 are turned ±π/2 about y to face inward, and
// the ceiling at y = 3 is turned π/2 about x. Each wall is 3 tall and centred at 1.5, so it spans
// floor to ceiling.
void addRoom(Scene& scene) {
    place(scene, Geometry::floor(0.03f, Material::matte({0.14f, 0.09f, 0.07f})), {0, 0, 0});
    auto wall = Material::matte({0.1f, 0.08f, 0.13f});
    place(scene, Geometry::plane(6, 3, wall), {0, 1.5f, -3});
    placeTurned(scene, Geometry::plane(6, 3, wall), {-3, 1.5f, 0}, {0, kPi / 2, 0});
    placeTurned(scene, Geometry::plane(6, 3, wall), {3, 1.5f, 0}, {0, -kPi / 2, 0});
    placeTurned(scene, Geometry::plane(6, 6, Material::matte({0.07f, 0.06f, 0.09f})), {0, 3, 0}, {kPi / 2, 0, 0});
}

void addTV(Scene& scene, LateNightRerun3DScene::Coordinator& coord) {
    // The stand's top is at 0.5, so the tapes stack from 0.52 in steps of 0.035, turned -0.04,
    // 0.04 and 0.12 rad about y. Each gets a pale label on its front.
    place(scene, Geometry::box(1.2f, 0.5f, 0.6f, 0.02f, Material::matte({0.18f, 0.12f, 0.08f})), {0, 0.25f, -2.6f});
    const Rgb tapeColours[] = {{0.1f, 0.1f, 0.12f}, {0.12f, 0.08f, 0.06f}, {0.07f, 0.07f, 0.1f}};
    for (int i = 0; i < 3; ++i) {
        const float y = 0.52f + 0.035f * static_cast<float>(i);
        placeTurned(scene, Geometry::box(0.19f, 0.03f, 0.12f, 0.003f, Material::matte(tapeColours[i])),
                    {0.42f, y, -2.55f}, {0, 0.08f * static_cast<float>(i) - 0.04f, 0});
        place(scene, Geometry::plane(0.12f, 0.02f, Material::glowing({0.7f, 0.65f, 0.55f})), {0.42f, y, -2.49f});
    }
    // The set is 0.55 tall and centred at 0.78, so it rests on the stand; its front face is at z =
    // -2.35.
    place(scene, Geometry::box(0.7f, 0.55f, 0.5f, 0.03f, Material::matte({0.08f, 0.07f, 0.07f})), {0, 0.78f, -2.6f});

    // The screen starts in the first channel's colour and sits 0.01 in front of the set. The
    // repeating action then writes `shimmer` into its emission every pass.
    auto screen = place(scene, Geometry::plane(0.52f, 0.38f, doubleSided(Material::glowing(coord.channelColors[0]))),
                        {0, 0.78f, -2.34f});
    scene.run(*screen,
              Action::repeatForever(
                  Action::custom(2, [](Node& node, double e) { node.geometry->material->emission.set(shimmer(e)); })),
              "contentShimmer");
    coord.tvScreen = screen;

    // A black, slightly transparent plane 0.005 in front of the screen dims it a little.
    auto scanMaterial = std::make_shared<Material>();
    scanMaterial->diffuse = {0, 0, 0};
    scanMaterial->transparency = 0.12f;
    scanMaterial->doubleSided = true;
    coord.scanlineNode = place(scene, Geometry::plane(0.52f, 0.38f, scanMaterial), {0, 0.78f, -2.335f});

    auto light = placeOmni(scene, 220, coord.channelColors[0], 5, {0, 0.85f, -2.2f});
    // The generator is shared by the closure, so one stream lives on across every repeat. It is
    // seeded from the system, so the flicker differs from run to run.
    auto random = std::make_shared<SplitMix64>(systemRandom());
    // The pause is drawn once, so every flicker cycle waits the same 0.03–0.1 s.
    const double pause = rangeDraw(*random, 0.03, 0.1);
    scene.run(*light,
              Action::repeatForever(Action::sequence({Action::custom(0.08,
                                                                     [random](Node& node, double) {
                                                                         // Each call sets the intensity to 220 plus a fresh
                                                                         // draw from [-30, 30].
                                                                         node.light->intensity.set(static_cast<float>(
                                                                             220 + rangeDraw(*random, -30, 30)));
                                                                     }),
                                                      Action::wait(pause)})));
    // A second action on the same light changes only its colour, so it runs alongside the
    // intensity flicker without clashing.
    scene.run(*light,
              Action::repeatForever(Action::custom(2, [](Node& node, double e) { node.light->color.set(shimmer(e)); })),
              "lightShimmer");
    coord.tvLight = light;
}

void addFurniture(Scene& scene) {
    const Rgb wood{0.16f, 0.1f, 0.07f};
    // The bed runs toward the camera; the pillow at z = 1.7 is just behind the camera at z = 1.5,
    // matching the view from the pillow.
    place(scene, Geometry::box(1.8f, 0.25f, 2.0f, 0.05f, Material::matte({0.25f, 0.12f, 0.1f})), {0, 0.3f, 1});
    place(scene, Geometry::box(1.9f, 0.15f, 2.1f, 0.02f, Material::matte(wood)), {0, 0.1f, 1});
    place(scene, Geometry::box(0.5f, 0.1f, 0.35f, 0.05f, Material::matte({0.85f, 0.8f, 0.75f})), {0, 0.48f, 1.7f});
    place(scene, Geometry::box(0.4f, 0.5f, 0.35f, 0.01f, Material::matte(wood)), {1.3f, 0.25f, 1.2f});
    place(scene, Geometry::box(0.1f, 0.07f, 0.05f, 0.01f, Material::matte({0.06f, 0.06f, 0.06f})),
          {1.25f, 0.535f, 1.15f});
    // The clock's red face is 0.02 in front of its body.
    place(scene, Geometry::plane(0.07f, 0.035f, doubleSided(Material::glowing({0.9f, 0.15f, 0.1f}))),
          {1.25f, 0.535f, 1.13f});
}

// A matte surface with a faint emission, so posters stay just visible in the dark; double-sided so
// either face renders.
std::shared_ptr<Material> poster(Rgb diffuse, Rgb emission) {
    auto m = Material::matte(diffuse);
    m->emission.set(emission);
    m->doubleSided = true;
    return m;
}

void addDecorations(Scene& scene) {
    placeTurned(scene, Geometry::plane(0.5f, 0.7f, poster({0.14f, 0.09f, 0.08f}, {0.06f, 0.04f, 0.07f})),
                {-2.99f, 1.6f, -0.5f}, {0, kPi / 2, 0});
    placeTurned(scene, Geometry::plane(0.35f, 0.5f, poster({0.1f, 0.07f, 0.12f}, {0.04f, 0.03f, 0.06f})),
                {-2.99f, 1.5f, 0.8f}, {0, kPi / 2, 0});
    place(scene, Geometry::box(0.8f, 0.03f, 0.2f, 0, Material::matte({0.14f, 0.09f, 0.06f})), {2.88f, 1.3f, 0});
    // The books are packed left to right along the shelf, each with a random width and height from
    // system randomness.
    const Rgb bookColours[] = {{0.15f, 0.08f, 0.06f},
                               {0.08f, 0.06f, 0.14f},
                               {0.06f, 0.12f, 0.06f},
                               {0.14f, 0.1f, 0.04f},
                               {0.1f, 0.04f, 0.04f}};
    SplitMix64 random = systemRandom();
    float left = 2.58f;
    for (const Rgb& colour : bookColours) {
        const float w = rangeDrawFloat(random, 0.04, 0.08);
        const float h = rangeDrawFloat(random, 0.15, 0.22);
        // The shelf top is at 1.3 + 0.015 = 1.315, so `h / 2` above it puts each book's base on
        // the shelf. A first book of width 0.05 is centred at 2.605, and the next starts at 2.64.
        place(scene, Geometry::box(w, h, 0.12f, 0.003f, Material::matte(colour)), {left + w / 2, 1.315f + h / 2, 0});
        left += w + 0.01f;
    }
    // A thin rug just above the floor, between the bed and the television.
    place(scene, Geometry::box(1.5f, 0.005f, 1.0f, 0.01f, Material::matte({0.18f, 0.08f, 0.08f})), {0, 0.003f, -0.5f});
    placeTurned(scene, Geometry::plane(0.6f, 0.8f, poster({0.04f, 0.04f, 0.08f}, {0.02f, 0.02f, 0.05f})),
                {2.99f, 1.5f, -1.5f}, {0, -kPi / 2, 0});
    placeTurned(scene, Geometry::plane(0.35f, 0.85f, doubleSided(Material::matte({0.12f, 0.06f, 0.08f}))),
                {2.98f, 1.5f, -1.7f}, {0, -kPi / 2, 0});
}

void addLavaLamp(Scene& scene) {
    const Vec3 at{1.3f, 0.64f, 1.2f};
    const Rgb magenta{0.85f, 0.25f, 0.55f};
    place(scene, Geometry::cylinder(0.06f, 0.28f, Material::matte({0.12f, 0.08f, 0.12f})), at);
    place(scene, Geometry::cylinder(0.045f, 0.18f, Material::glowing(magenta)), at);
    auto light = placeOmni(scene, 40, magenta, 1.5f, at);
    // Over each 3 s pass, sin(π·e/3) rises from 0 to 1 at 1.5 s and falls back, so the glow swells
    // from 35 to 50 and back, never dropping below 35.
    scene.run(*light, Action::repeatForever(Action::custom(3, [](Node& node, double e) {
        const auto third = static_cast<float>(e / 3);
        node.light->intensity.set(15 * std::sin(kPi * third) + 35);
    })));
}

void addCeilingStars(Scene& scene) {
    // Twenty-five glow-in-the-dark stars from a fixed seed, stuck just under the ceiling and
    // turned the same way it is.
    SplitMix64 rng(2001);
    for (int i = 0; i < 25; ++i) {
        const float x = rangeDrawFloat(rng, -2.5, 2.5);
        const float z = rangeDrawFloat(rng, -2.5, 2.5);
        const auto size = static_cast<float>(rangeDraw(rng, 0.02, 0.04));
        placeTurned(scene, Geometry::plane(size, size, doubleSided(Material::glowing({0.4f, 0.9f, 0.4f}))),
                    {x, 2.99f, z}, {kPi / 2, 0, 0});
    }
}

void addLighting(Scene& scene) {
    auto ambient = Node::make();
    // The ambient light is weak; most of the room's light comes from the television, the lava lamp
    // and the glowing surfaces.
    ambient->light = makeLight(LightType::ambient, 15, {0.08f, 0.06f, 0.12f});
    scene.root().addChild(ambient);
}

void addCamera(Scene& scene) {
    auto camera = Node::make();
    camera->camera = makeCamera(65, 20, 0.4f, 0.7f);
    camera->position = {0, 0.75f, 1.5f};
    camera->lookAt({0, 0.78f, -2.5f});
    scene.root().addChild(camera);
    // Rising and falling by the same 0.015 makes each 8 s cycle end where it began, so the camera
    // never drifts.
    auto breathe = Action::repeatForever(
        Action::sequence({Action::moveBy({0, 0.015f, 0}, 4), Action::moveBy({0, -0.015f, 0}, 4)}));
    breathe->timing = Timing::easeInEaseOut;
    scene.run(*camera, breathe);
}

// The television light and the screen take one colour, through a transaction of `duration`.
void tune(const Scene& scene, const LateNightRerun3DScene::Coordinator& coord, Rgb colour, double duration) {
    // One transaction changes both the light colour and the screen emission together; a duration
    // of 0 makes the change immediate, as the grey flash needs.
    const Transaction change(scene, duration);
    if (coord.tvLight && coord.tvLight->light) change.setColor(*coord.tvLight->light, colour);
    if (coord.tvScreen && coord.tvScreen->geometry && coord.tvScreen->geometry->material)
        change.setEmission(*coord.tvScreen->geometry->material, colour);
}

}  // namespace

void LateNightRerun3DScene::build(Scene& scene) {
    scene.background = {0, 0, 0};
    addRoom(scene);
    addTV(scene, *coord_);
    addFurniture(scene);
    addDecorations(scene);
    addLavaLamp(scene);
    addCeilingStars(scene);
    addLighting(scene);
    addCamera(scene);
}

void LateNightRerun3DScene::tapReaction() {
    Coordinator& coord = *coord_;
    // From 0 the channel goes 1, 2, 3, 4, then wraps to 0.
    coord.channel = (coord.channel + 1) % static_cast<int>(coord.channelColors.size());
    const Rgb next = coord.channelColors[static_cast<std::size_t>(coord.channel)];
    // Grey at once, then the next colour 0.12 s later over 0.1 s. Each closure holds a copy of the
    // `coord_` pointer, so `tune` can still reach the nodes when it runs.
    changeGraph([coord = coord_](Scene& scene) { tune(scene, *coord, kGrey, 0); });
    changeGraphAfter(0.12, [coord = coord_, next](Scene& scene) { tune(scene, *coord, next, 0.1); });
}

}  // namespace quelm
