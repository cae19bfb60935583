/*
 * Builds a night street scene into a Scene and lets taps switch its windows on and off. `build`
 * sets fog and background, then calls the `add…` helpers; only `addHouses` writes to the
 * coordinator. For each window it appends the glowing plane to `windowPlanes` and the omni light
 * to `windowLights` in the same iteration, so one index names one window in both vectors.
 * `tapReaction` picks an index with system randomness and queues `toggleWindow` through
 * `changeGraph`. The mountains, stars and houses use fixed seeds, so they come out the same on
 * every build.
 */
#include "scenes/dioramas/JeonjuNight3DScene.h"

#include <cmath>
#include <numbers>

#include "core/SplitMix64.h"
#include "core/SystemRandom.h"

namespace quelm {

using namespace diorama;
using namespace diorama_build;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// The full emission a window gets when a tap lights it. Windows lit at build time use this colour
// scaled by a brightness from 0.6 up to 1, so a window that is put out and relit comes back at
// full brightness.
constexpr Rgb kLitWindow{0.95f, 0.78f, 0.35f};

// One entry per house: `x`/`z` is the footprint centre and `width`/`height`/`depth` its size.
// `wideEaves` widens the roof overhang from 0.16 to 0.5 and picks the warmer wall and roof
// colours.
struct House {
    float x, z, width, height, depth;
    bool wideEaves;
};

// Six houses in a row behind the road, each drawn with its own windows; the order matters because
// every house takes its draws from one shared seeded stream.
constexpr House kHouses[] = {
    {-4.5f, -2.0f, 1.4f, 1.2f, 1.0f, true}, {-2.8f, -2.5f, 1.2f, 1.0f, 0.9f, true},
    {-1.2f, -2.2f, 1.3f, 1.1f, 1.0f, true}, {2.0f, -2.3f, 1.1f, 1.05f, 0.85f, false},
    {3.5f, -1.8f, 1.5f, 1.3f, 1.1f, true},  {5.0f, -2.5f, 1.2f, 1.0f, 0.9f, true},
};

std::shared_ptr<Material> unlit(Rgb colour, float intensity) { return Material::glowing(colour, intensity, true); }

// A dim violet ambient fill and one shadow-casting directional "moonlight", tilted by -π/3 about x
// and π/6 about y.
void addLighting(Scene& scene) {
    auto ambient = Node::make();
    ambient->light = makeLight(LightType::ambient, 35, {0.08f, 0.06f, 0.14f});
    scene.root().addChild(ambient);
    auto moon = Node::make();
    moon->light = makeLight(LightType::directional, 50, {0.25f, 0.28f, 0.45f});
    moon->light->castsShadows = true;
    moon->light->shadowRadius = 3;
    moon->eulerAngles = {-kPi / 3, kPi / 6, 0};
    scene.root().addChild(moon);
}

void addGround(Scene& scene) {
    place(scene, Geometry::floor(0.04f, Material::matte({0.06f, 0.05f, 0.08f})), {0, 0, 0});
    // The road is raised 0.003 and the dashes 0.006 above the floor, so the three flat layers
    // never share a plane.
    place(scene, Geometry::box(3, 0.005f, 20, 0, Material::matte({0.1f, 0.08f, 0.12f})), {0, 0.003f, 0});
    auto dash = Material::matte({0.35f, 0.3f, 0.25f});
    dash->transparency = 0.25f;
    // One dash every 1.2 units from z = -9, about fifteen in all; `dash` is a single material
    // shared by every dash.
    for (float z = -9; z < 9; z += 1.2f) place(scene, Geometry::box(0.08f, 0.002f, 0.4f, 0, dash), {0, 0.006f, z});
}

void addMountain(Scene& scene) {
    // The fixed seed gives the same ridge on every build.
    SplitMix64 rng(7777);
    for (int i = 0; i < 8; ++i) {
        const float x = rangeDrawFloat(rng, -12, 12);
        // With `halfOpenDraw` giving [0, 4), the height falls in [2, 6). Placing the box at
        // `height / 2` puts its base on the ground; every block stands at z = -12, behind the
        // houses.
        const auto height = static_cast<float>(2 + halfOpenDraw(rng, 0, 4));
        const auto width = static_cast<float>(2 + halfOpenDraw(rng, 0, 3));
        place(scene, Geometry::box(width, height, 2, 0.3f, Material::matte({0.06f, 0.05f, 0.12f})),
              {x, height / 2, -12});
    }
}

// A crescent: a lit sphere of radius 1.2 is mostly covered by a slightly smaller dark sphere
// offset by (0.6, 0.1, 0.2), leaving a bright rim. `constantLighting` keeps the scene's lights
// from brightening the cover, and the radius-2.5 halo adds only a faint transparent glow.
void addMoon(Scene& scene) {
    auto moon = place(scene, Geometry::sphere(1.2f, unlit({0.95f, 0.92f, 0.8f}, 2)), {8, 18, -15});
    auto shade = Material::matte({0.02f, 0.015f, 0.04f});
    shade->constantLighting = true;
    auto cover = place(scene, Geometry::sphere(1.15f, shade), {8.6f, 18.1f, -14.8f});
    auto haloMaterial = unlit({0.75f, 0.72f, 0.55f}, 0.08f);
    haloMaterial->diffuseOpacity = 0;
    haloMaterial->doubleSided = true;
    haloMaterial->transparency = 0.08f;
    auto halo = place(scene, Geometry::sphere(2.5f, haloMaterial), {8, 18, -15});
    // These three are kept out of shadow casting, so the sky objects never shade the street.
    for (auto* n : {moon.get(), cover.get(), halo.get()}) n->castsShadow = false;
}

void addStars(Scene& scene) {
    SplitMix64 rng(8888);
    // Sixty stars from a fixed seed, so the sky is the same on every build.
    for (int i = 0; i < 60; ++i) {
        const float x = rangeDrawFloat(rng, -15, 15);
        const auto y = static_cast<float>(8 + halfOpenDraw(rng, 0, 12));
        // Depth comes out between -15 and -10, behind the mountain blocks at -12 or in front of
        // them.
        const auto z = static_cast<float>(-10 + halfOpenDraw(rng, -5, 0));
        // The side length runs from 0.03 up to just under 0.08.
        const double size = 0.03 + halfOpenDraw(rng, 0, 0.05);
        const auto side = static_cast<float>(size);
        auto star = place(scene, Geometry::plane(side, side, doubleSided(unlit({0.9f, 0.85f, 0.7f}, 0.6f))), {x, y, z});
        // Billboarding turns each flat star toward the camera as the rig moves.
        star->billboard = true;
    }
}

void addHouses(Scene& scene, JeonjuNight3DScene::Coordinator& coord) {
    // The window count, the lit flag, the brightness and the antenna all come from this single
    // stream in a fixed order. Adding or removing a draw changes every later house.
    SplitMix64 rng(1988);
    const Rgb crossColour{0.1f, 0.08f, 0.12f};
    for (const House& house : kHouses) {
        const float x = house.x, z = house.z, w = house.width, h = house.height, d = house.depth;
        const float overhang = house.wideEaves ? 0.5f : 0.16f;
        const Rgb wall = house.wideEaves ? Rgb{0.2125f, 0.1716f, 0.13f} : Rgb{0.125f, 0.1056f, 0.09f};
        const Rgb roof = house.wideEaves ? Rgb{0.25f, 0.2f, 0.18f} : Rgb{0.35f, 0.3f, 0.32f};
        place(scene, Geometry::box(w, h, d, 0, Material::matte(wall)), {x, h / 2, z});
        place(scene, Geometry::pyramid(w + overhang, 0.25f * h, d + overhang, Material::matte(roof)),
              {x, h + 0.125f * h, z});
        // The truncated draw from [0, 1.5) adds 0 or 1, so each house gets 2 or 3 windows.
        const int n = 2 + static_cast<int>(halfOpenDraw(rng, 0, 1.5));
        for (int j = 0; j < n; ++j) {
            // About 65% of windows start lit, if `rangeDraw` is uniform on [0, 1].
            const bool lit = rangeDraw(rng, 0, 1) > 0.35;
            // Brightness in [0.6, 1.0); it scales `kLitWindow` into this window's starting colour.
            const auto b = static_cast<float>(0.6 + halfOpenDraw(rng, 0, 0.4));
            const Rgb colour{0.95f * b, 0.78f * b, 0.35f * b};
            // Window j sits at the centre of the j-th of `n` equal slices of the wall. For the
            // first house (x = -4.5, w = 1.4, n = 2) the centres are -4.85 and -4.15.
            const float xj = (x - w / 2) + ((static_cast<float>(j) + 0.5f) / static_cast<float>(n)) * w;
            const float y = 0.45f * h;
            // The front face is at z + d/2; the extra 0.01 keeps the glass just in front of the
            // wall.
            const float f = z + d / 2 + 0.01f;
            // An unlit window still gets its plane, with black emission, so a later tap only has
            // to animate it.
            auto glass = doubleSided(Material::glowing(lit ? colour : Rgb{0, 0, 0}));
            // The plane and the light are appended in the same iteration, keeping
            // `windowPlanes[i]` and `windowLights[i]` paired for `tapReaction`.
            coord.windowPlanes.push_back(place(scene, Geometry::plane(0.15f * w, 0.22f * h, glass), {xj, y, f}));
            // Two thin bars form a cross over the glass, 0.005 further out than the plane.
            place(scene, Geometry::box(0.15f * w, 0.01f, 0.005f, 0, Material::matte(crossColour)), {xj, y, f + 0.005f});
            place(scene, Geometry::box(0.01f, 0.22f * h, 0.005f, 0, Material::matte(crossColour)), {xj, y, f + 0.005f});
            // Starting at 180 or 0 matches the threshold of 10 in `toggleWindow`, so the first tap
            // on a window always flips the state it was built in.
            coord.windowLights.push_back(placeOmni(scene, lit ? 180.0f : 0.0f, colour, 2, {xj, y, f + 0.15f}));
        }
        // About half the houses get an antenna.
        if (rangeDraw(rng, 0, 1) > 0.5) {
            const Rgb metal{0.25f, 0.22f, 0.3f};
            // If nodes are centred on their position, as the roof placement implies, the roof
            // spans h to 1.25h. The mast then runs from the roof's apex height up to 1.6h, where
            // the crossbar sits.
            place(scene, Geometry::cylinder(0.01f, 0.35f * h, Material::matte(metal)),
                  {x + 0.3f * w, 1.25f * h + 0.175f * h, z});
            place(scene, Geometry::box(0.3f * w, 0.01f, 0.01f, 0, Material::matte(metal)),
                  {x + 0.3f * w, 1.25f * h + 0.35f * h, z});
        }
    }
}

// The store's front is at z = -1.9; the sign is at -1.88 and the glowing glass at -1.89, both just
// in front of it.
void addConvenienceStore(Scene& scene) {
    place(scene, Geometry::box(1.5f, 1.3f, 1.0f, 0, Material::matte({0.3f, 0.32f, 0.34f})), {0.8f, 0.65f, -2.4f});
    auto sign =
        place(scene, Geometry::box(1.4f, 0.18f, 0.04f, 0, unlit({0.3f, 0.7f, 0.95f}, 1.2f)), {0.8f, 1.4f, -1.88f});
    // Within each 0.8 s pass, 12e covers 9.6 rad, and sin(12e) falls below -0.8 only for e between
    // about 0.34 and 0.45. The sign therefore drops to 0.36 once per pass, a brief stutter.
    scene.run(*sign, Action::repeatForever(Action::custom(0.8, [](Node& node, double e) {
        node.geometry->material->emissionIntensity = std::sin(12 * e) > -0.8 ? 1.2f : 0.36f;
    })));
    place(scene, Geometry::plane(1.3f, 1.0f, doubleSided(Material::glowing({0.55f, 0.68f, 0.72f}, 0.3f))),
          {0.8f, 0.585f, -1.89f});
    // A strong light above the door and a weak one near the pavement light the store front.
    placeOmni(scene, 120, {0.6f, 0.75f, 0.85f}, 3, {0.8f, 1.6f, -1.6f});
    placeOmni(scene, 30, {0.5f, 0.65f, 0.75f}, 2.5f, {0.8f, 0.1f, -1.4f});
}

void addStreetLamp(Scene& scene) {
    const Rgb pole{0.22f, 0.2f, 0.28f};
    const Rgb warm{0.95f, 0.75f, 0.3f};
    // The pole is 3.2 tall and centred at 1.6, so it stands on the ground.
    place(scene, Geometry::cylinder(0.04f, 3.2f, Material::matte(pole)), {2.5f, 1.6f, 0.5f});
    auto arm = place(scene, Geometry::cylinder(0.02f, 0.5f, Material::matte(pole)), {2.3f, 3.2f, 0.5f});
    // Turning π/2 about z lays the arm horizontal, from x = 2.05 to 2.55, so it reaches out to the
    // head at 2.05.
    arm->eulerAngles = {0, 0, kPi / 2};
    place(scene, Geometry::box(0.25f, 0.08f, 0.12f, 0.02f, Material::matte({0.28f, 0.25f, 0.32f})),
          {2.05f, 3.16f, 0.5f});
    place(scene, Geometry::sphere(0.03f, unlit(warm, 2)), {2.05f, 3.11f, 0.5f});

    // The spot sits just below the bulb sphere, pitched -π/2 about x, and fades out over 8 units.
    auto lamp = Node::make();
    lamp->light = makeLight(LightType::spot, 600, warm);
    lamp->light->castsShadows = true;
    lamp->light->shadowRadius = 4;
    lamp->light->shadowSampleCount = 4;
    lamp->light->attenuationStart = 0;
    lamp->light->attenuationEnd = 8;
    lamp->light->spotInnerAngle = 35;
    lamp->light->spotOuterAngle = 70;
    lamp->position = {2.05f, 3.1f, 0.5f};
    lamp->eulerAngles = {-kPi / 2, 0, 0};
    scene.root().addChild(lamp);
    // Two sines of unrelated frequency around 580 make an irregular flicker between 557 and 603.
    scene.run(*lamp, Action::repeatForever(Action::custom(3, [](Node& node, double elapsed) {
        const auto e = static_cast<float>(elapsed);
        node.light->intensity.set(15 * std::sin(7.1f * e) + 580 + 8 * std::sin(11.3f * e));
    })));
    // A warm fill at the lamp head, in the same place as the moths' emitter.
    placeOmni(scene, 80, {0.9f, 0.65f, 0.25f}, 6, {2.05f, 3.0f, 0.5f});
}

void addTelephoneWires(Scene& scene) {
    auto wire = Material::matte({0.12f, 0.1f, 0.16f});
    for (int i = 0; i < 3; ++i) {
        // The three wires rest at heights 3.4, 3.52 and 3.64 and bow by 0.15, 0.2 and 0.25.
        const float g = 3.4f + 0.12f * static_cast<float>(i);
        const float k = 0.15f + 0.05f * static_cast<float>(i);
        auto point = [&](int j) {
            const float u = static_cast<float>(j) / 20;
            // Point j lies on a sine arc from x = -8 to 8 at z = -2. At j = 10, u = 0.5, so y = g
            // + k, the top of the bow.
            return Vec3{u * 16 - 8, g + k * std::sin(u * kPi), -2};
        };
        // Twenty segments join the 21 points 0..20 in pairs.
        for (int j = 0; j < 20; ++j) {
            const Vec3 a = point(j), b = point(j + 1);
            const float dx = b.x - a.x, dy = b.y - a.y;
            // Each box is as long as its chord and centred on it; turning by atan2(dy, dx) about z
            // lays it along the chord.
            auto segment = place(scene, Geometry::box(std::sqrt(dx * dx + dy * dy), 0.008f, 0.008f, 0, wire),
                                 {(a.x + b.x) / 2, (a.y + b.y) / 2, -2});
            segment->eulerAngles = {0, 0, std::atan2(dy, dx)};
        }
    }
}

void addCat(Scene& scene) {
    const Rgb fur{0.15f, 0.13f, 0.2f};
    place(scene, Geometry::box(0.12f, 0.08f, 0.06f, 0.01f, Material::matte(fur)), {5.5f, 1.25f, -1.95f});
    place(scene, Geometry::box(0.07f, 0.07f, 0.05f, 0.01f, Material::matte(fur)), {5.55f, 1.31f, -1.95f});
    place(scene, Geometry::pyramid(0.02f, 0.03f, 0.02f, Material::matte(fur)), {5.55f, 1.36f, -1.97f});
    place(scene, Geometry::pyramid(0.02f, 0.03f, 0.02f, Material::matte(fur)), {5.55f, 1.36f, -1.93f});
    place(scene, Geometry::sphere(0.006f, unlit({0.5f, 0.8f, 0.3f}, 0.7f)), {5.58f, 1.315f, -1.965f});
    place(scene, Geometry::sphere(0.006f, unlit({0.5f, 0.8f, 0.3f}, 0.7f)), {5.58f, 1.315f, -1.935f});
    auto tail = place(scene, Geometry::cylinder(0.01f, 0.12f, Material::matte(fur)), {5.42f, 1.29f, -1.95f});
    tail->eulerAngles = {0, 0, kPi / 4};
}

void addMoths(Scene& scene) {
    // The moths come from a sphere of radius 0.3 at the lamp head, flying off in any direction;
    // `startAt` ties their clock to the scene's current time.
    auto ps = std::make_shared<ParticleSystem>();
    ps->birthRate = 4;
    ps->lifeSpan = 5;
    ps->size = 0.015f;
    ps->color = {0.8f, 0.75f, 0.6f};
    ps->opacity = 0.7f;
    ps->colorVariation[0] = 0.05f, ps->colorVariation[1] = 0.05f, ps->colorVariation[2] = 0,
    ps->colorVariation[3] = 0.2f;
    ps->blending = Blending::additive;
    ps->direction = {0, 0, 0};
    ps->spreadingAngle = 360;
    ps->velocity = 0.15f;
    ps->velocityVariation = 0.1f;
    ps->angularVelocity = 2;
    ps->emitter = ParticleSystem::Emitter::sphere;
    ps->emitterRadius = 0.3f;
    ps->startAt(scene.now());
    auto node = Node::make();
    node->position = {2.05f, 3.0f, 0.5f};
    node->particleSystem = ps;
    scene.root().addChild(node);
}

void addCamera(Scene& scene) {
    auto camera = Node::make();
    camera->camera = makeCamera(52, 60, 0.35f, 0.75f);
    camera->position = {0, 2, 4};
    // `lookAt` is set once. The rig only changes position and never turns, so the view keeps one
    // direction while it slides.
    camera->lookAt({0, 1, -2});
    auto rig = Node::make();
    rig->addChild(camera);
    scene.root().addChild(rig);
    scene.run(*rig, Action::repeatForever(Action::custom(60, [](Node& node, double e) {
        // The rig traces an ellipse once per 60 s: x = 2.5 sin θ and z = 4 + 1.5 cos θ. At θ = 0
        // the rig is at z = 5.5, so the camera stands at (0, 2, 9.5).
        const double theta = (e / 60) * std::numbers::pi * 2;
        node.position = {static_cast<float>(2.5 * std::sin(theta)), 0, static_cast<float>(1.5 * std::cos(theta) + 4)};
    })));
}

// Lights the window, or puts it out, over a second and a half.
void toggleWindow(const Scene& scene, const Node& light, const Node* plane) {
    // A node without a light cannot be toggled, so nothing happens.
    if (!light.light) return;
    // The current intensity decides the state: above 10 counts as lit.
    const bool lit = light.light->intensity.value() > 10;
    // Both changes go into one 1.5 s transaction, so the light and the glass fade together.
    const Transaction toggle(scene, 1.5);
    toggle.setIntensity(*light.light, lit ? 0.0f : 180.0f);
    // The plane is optional; when it or its material is missing, only the light changes.
    if (plane && plane->geometry && plane->geometry->material)
        toggle.setEmission(*plane->geometry->material, lit ? Rgb{0, 0, 0} : kLitWindow);
}

}  // namespace

// The fog starts at 10 and is full at 40, so the mountains at z = -12 and the stars fade into the
// haze.
void JeonjuNight3DScene::build(Scene& scene) {
    scene.fogStart = 10;
    scene.fogEnd = 40;
    scene.fogColor = {0.04f, 0.03f, 0.06f};
    scene.background = {0.02f, 0.015f, 0.04f};
    addLighting(scene);
    addGround(scene);
    addMountain(scene);
    addMoon(scene);
    addStars(scene);
    addHouses(scene, coord_);
    addConvenienceStore(scene);
    addStreetLamp(scene);
    addTelephoneWires(scene);
    addCat(scene);
    addMoths(scene);
    addCamera(scene);
}

void JeonjuNight3DScene::tapReaction() {
    // Before `build` has made any windows there is nothing to toggle.
    if (coord_.windowLights.empty()) return;
    // System randomness makes the choice of window differ from tap to tap, unlike the seeded
    // build.
    SplitMix64 random = systemRandom();
    const auto i = static_cast<std::size_t>(boundedDraw(random, coord_.windowLights.size()));
    // The index is bounds-checked against the planes, so a missing plane falls back to toggling
    // the light alone.
    std::shared_ptr<Node> plane = i < coord_.windowPlanes.size() ? coord_.windowPlanes[i] : nullptr;
    // The closure holds its own shared pointers to the nodes until `changeGraph` runs it. Two taps
    // on the same window flip it on and off again.
    changeGraph([light = coord_.windowLights[i], plane = std::move(plane)](Scene& scene) {
        toggleWindow(scene, *light, plane.get());
    });
}

}  // namespace quelm
