/*
 * Builds a moonlit village whose windows a tap puts out one by one. `addBuildings` appends each
 * building's window plane to `windowGlows` and its light to `windowLights` in the same iteration,
 * so one index names one house. Each tap reads `extinguishedIndex` and fades that house's light
 * and glass over 2 s. It then raises a one-off puff of smoke at 1.8 s, removes the puff at 4.8 s,
 * and moves the index on. Once every window is out, taps do nothing, and nothing here relights a
 * window.
 */
#include "scenes/dioramas/MedievalVillage3DScene.h"

#include <numbers>

#include "core/SplitMix64.h"

namespace quelm {

using namespace diorama;
using namespace diorama_build;

namespace {

// Non-tall buildings draw their height, width and depth factors from the seeded stream; the tall
// one uses fixed factors instead.
struct Building {
    float x, z, scale;
    bool tall;
};

// Seven buildings; the single tall one stands near the centre at (0.5, 0.5).
constexpr Building kBuildings[] = {
    {-3.2f, -2.0f, 1.0f, false}, {-1.0f, -3.2f, 0.8f, false}, {1.2f, -2.5f, 1.1f, false}, {3.0f, -1.0f, 0.9f, false},
    {-2.2f, 1.2f, 0.85f, false}, {0.5f, 0.5f, 1.15f, true},   {2.5f, 1.8f, 0.95f, false},
};

constexpr Rgb kWindowColour{0.95f, 0.7f, 0.3f};

void addLighting(Scene& scene) {
    auto ambient = Node::make();
    ambient->light = makeLight(LightType::ambient, 60, {0.12f, 0.1f, 0.22f});
    scene.root().addChild(ambient);

    auto moon = Node::make();
    moon->light = makeLight(LightType::directional, 280, {0.4f, 0.45f, 0.7f});
    moon->light->castsShadows = true;
    moon->light->shadowRadius = 3;
    moon->light->shadowSampleCount = 4;
    moon->eulerAngles = {static_cast<float>(-std::numbers::pi / 3.5), static_cast<float>(std::numbers::pi / 5), 0};
    scene.root().addChild(moon);
}

void addGround(Scene& scene) {
    place(scene, Geometry::floor(0.02f, Material::matte({0.06f, 0.1f, 0.04f})), {0, 0, 0});
    place(scene, Geometry::box(1, 0.01f, 14, 0, Material::matte({0.12f, 0.09f, 0.06f})), {0, 0.005f, 0});
}

void addBuildings(Scene& scene, MedievalVillage3DScene::Coordinator& coord) {
    // The tall building skips its three draws, so changing any `tall` flag shifts the shapes of
    // every later building.
    SplitMix64 rng(1350);
    for (const Building& b : kBuildings) {
        float heightFactor = 2.8f, widthFactor = 1.3f, depthFactor = 1.3f;
        if (!b.tall) {
            heightFactor = rangeDrawFloat(rng, 1.0, 1.7);
            widthFactor = rangeDrawFloat(rng, 0.7, 1.2);
            depthFactor = rangeDrawFloat(rng, 0.6, 1.0);
        }
        const float s = b.scale;
        // For the tall building (s = 1.15) this gives W = D = 1.495 and H = 3.22.
        const float W = s * widthFactor, H = s * heightFactor, D = s * depthFactor;
        place(scene, Geometry::box(W, H, D, 0.02f, Material::matte({0.2f, 0.16f, 0.1f})), {b.x, H / 2, b.z});
        const float roofHeight = 0.55f * s;
        // The roof is centred at H plus half its height, so its base rests on top of the walls.
        place(scene, Geometry::pyramid(W + 0.15f, roofHeight, D + 0.15f, Material::matte({0.28f, 0.18f, 0.08f})),
              {b.x, H + roofHeight / 2, b.z});
        // The window sits at 0.4 H on the front face, 0.01 out; its light is 0.15 out so it falls
        // on the ground in front.
        auto window = place(scene, Geometry::plane(0.22f * W, 0.2f * H, doubleSided(Material::glowing(kWindowColour))),
                            {b.x, 0.4f * H, b.z + D / 2 + 0.01f});
        auto light = placeOmni(scene, 250, kWindowColour, 2.5f, {b.x, 0.4f * H, b.z + D / 2 + 0.15f});
        // Both vectors grow in the same iteration, keeping index i the same house in each.
        coord.windowLights.push_back(light);
        coord.windowGlows.push_back(window);
    }
}

void addTrees(Scene& scene) {
    SplitMix64 rng(1351);
    for (int i = 0; i < 12; ++i) {
        const float x = rangeDrawFloat(rng, -6, 6);
        const float z = rangeDrawFloat(rng, -5, 5);
        const float s = rangeDrawFloat(rng, 0.5, 1.0);
        place(scene, Geometry::cylinder(0.06f * s, 0.5f * s, Material::matte({0.18f, 0.1f, 0.05f})), {x, 0.25f * s, z});
        // The trunk spans 0 to 0.5s and the cone spans 0.5s to 1.4s, so the foliage starts where
        // the trunk ends.
        place(scene, Geometry::cone(0, 0.4f * s, 0.9f * s, Material::matte({0.05f, 0.14f, 0.05f})), {x, 0.95f * s, z});
    }
}

void addFireflies(Scene& scene) {
    auto ps = std::make_shared<ParticleSystem>();
    ps->birthRate = 3;
    ps->lifeSpan = 7;
    ps->size = 0.025f;
    ps->color = {0.9f, 0.8f, 0.3f};
    ps->opacity = 0.85f;
    ps->colorVariation[0] = 0.05f, ps->colorVariation[1] = 0.1f, ps->colorVariation[2] = 0,
    ps->colorVariation[3] = 0.15f;
    ps->blending = Blending::additive;
    ps->direction = {0, 1, 0};
    ps->spreadingAngle = 180;
    ps->velocity = 0.08f;
    ps->velocityVariation = 0.04f;
    ps->emitter = ParticleSystem::Emitter::box;
    // Fireflies rise from a 10 × 0.5 × 8 box centred 0.8 above the ground, covering most of the
    // village.
    ps->emitterBox = {10, 0.5f, 8};
    ps->startAt(scene.now());
    auto node = Node::make();
    node->position = {0, 0.8f, 0};
    node->particleSystem = ps;
    scene.root().addChild(node);
}

void addCamera(Scene& scene) {
    auto camera = Node::make();
    camera->camera = makeCamera(48, 80, 0.3f, 0.8f);
    camera->position = {0, 7, 11};
    camera->lookAt({0, 0.5f, 0});
    auto rig = Node::make();
    rig->addChild(camera);
    scene.root().addChild(rig);
    // The rig turns once about y every 120 s. The camera is fixed relative to it, still looking at
    // (0, 0.5, 0), so it circles the village with the village held in view.
    scene.run(*rig, Action::repeatForever(Action::rotateBy({0, static_cast<float>(2 * std::numbers::pi), 0}, 120)));
}

// One puff of smoke, to rise from a window just put out.
std::shared_ptr<Node> puffOfSmoke() {
    auto ps = std::make_shared<ParticleSystem>();
    ps->birthRate = 40;
    ps->birthRateVariation = 10;
    ps->emissionDuration = 0.4;
    ps->loops = false;
    ps->lifeSpan = 1.5;
    ps->size = 0.04f;
    ps->sizeVariation = 0.02f;
    ps->color = {0.5f, 0.5f, 0.5f};
    ps->opacity = 0.5f;
    ps->colorVariation[3] = 0.2f;
    ps->blending = Blending::alpha;
    ps->direction = {0, 1, 0};
    ps->spreadingAngle = 30;
    ps->velocity = 0.15f;
    ps->velocityVariation = 0.05f;
    ps->angularVelocity = 0.5f;
    ps->emitter = ParticleSystem::Emitter::sphere;
    ps->emitterRadius = 0.02f;
    auto node = Node::make();
    node->particleSystem = ps;
    return node;
}

// The window and its light fade out over two seconds.
void putOut(const Scene& scene, Light* light, Material* window) {
    const Transaction fade(scene, 2.0);
    if (light) fade.setIntensity(*light, 0);
    if (window) fade.setEmission(*window, {0, 0, 0});
}

// The puff rises from just above the window's light.
void letSmokeRise(Scene& scene, const std::shared_ptr<Node>& smoke, const Node& lightNode) {
    // Uses the light's world position, so the puff appears at the right house wherever that node
    // sits in the graph.
    const Vec3 p = lightNode.worldPosition();
    smoke->position = {p.x, p.y + 0.15f, p.z};
    smoke->particleSystem->startAt(scene.now());
    scene.root().addChild(smoke);
}

}  // namespace

void MedievalVillage3DScene::build(Scene& scene) {
    scene.fogStart = 12;
    scene.fogEnd = 35;
    scene.fogColor = {0.03f, 0.03f, 0.06f};
    scene.background = {0.015f, 0.015f, 0.04f};
    addLighting(scene);
    addGround(scene);
    addBuildings(scene, coord_);
    addTrees(scene);
    addFireflies(scene);
    addCamera(scene);
}

void MedievalVillage3DScene::tapReaction() {
    const auto i = static_cast<std::size_t>(coord_.extinguishedIndex);
    // Once every window is out, the index has passed the end and the tap is ignored.
    if (i >= coord_.windowLights.size()) return;
    std::shared_ptr<Node> lightNode = coord_.windowLights[i];
    const std::shared_ptr<Node> window = i < coord_.windowGlows.size() ? coord_.windowGlows[i] : nullptr;
    // A window node without geometry leaves `glow` empty; `putOut` then fades only the light.
    std::shared_ptr<Material> glow = window && window->geometry ? window->geometry->material : nullptr;
    changeGraph(
        [light = lightNode->light, glow = std::move(glow)](Scene& scene) { putOut(scene, light.get(), glow.get()); });
    // Smoke rises as the light is nearly out, and goes three seconds later.
    auto smoke = puffOfSmoke();
    changeGraphAfter(
        1.8, [smoke, lightNode = std::move(lightNode)](Scene& scene) { letSmokeRise(scene, smoke, *lightNode); });
    // The last particles are born by 1.8 + 0.4 = 2.2 s and die by 3.7 s, so the puff is gone
    // before its node is removed.
    changeGraphAfter(4.8, [smoke](Scene&) { smoke->removeFromParent(); });
    // The index moves on only after the steps are queued, so the next tap targets the next
    // building in `kBuildings` order.
    ++coord_.extinguishedIndex;
}

}  // namespace quelm
