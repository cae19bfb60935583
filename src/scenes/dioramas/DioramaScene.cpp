#include "scenes/dioramas/DioramaScene.h"

#include "canvas/Surface.h"
#include "canvas/ThreadPool.h"

namespace quelm {

using namespace diorama;

DioramaScene::DioramaScene(InteractionState& interaction, const Clock& clock, MainQueue& queue)
    : interaction(interaction), clock(clock), queue(queue) {
    subscription_ = interaction.changed().subscribe([this](InteractionState::Field) {
        bodyEvaluated();
        update();
    });
}

DioramaScene::~DioramaScene() { interaction.changed().unsubscribe(subscription_); }

void DioramaScene::appear() {
    if (graph_) return;
    bodyEvaluated();
    graph_ = std::make_shared<Scene>(clock);
    build(*graph_);
    // Metered once, on the graph as built: lights going out later darken the view, and a flicker is
    // seen as one.
    exposure_ = meteredExposure(*graph_, clock.now());
    update();
}

void DioramaScene::update() {
    if (!graph_) return;
    const std::int64_t count = currentTapCount();
    if (count == lastTapCount()) return;
    lastTapCount() = count;
    tapReaction();
}

void DioramaScene::render(Surface& target, double now) {
    if (!graph_) {
        target.clear(Color::black());
        return;
    }
    graph_->advance(now);
    if (!renderer_) renderer_ = std::make_unique<Renderer>();
    // The frame read back is turned into the surface's floats on the surface's threads.
    ThreadPool& pool = target.pool();
    const int width = target.width();
    renderer_->render(*graph_, now, width, target.height(), target.pixels(), exposure_,
                      [&pool, width](int rows, const std::function<void(int, int)>& body) {
                          pool.parallelForRows(rows, width, body, 1 << 16);
                      });
}

namespace diorama_build {

std::shared_ptr<Node> place(Scene& scene, std::shared_ptr<Geometry> geometry, Vec3 position) {
    auto node = Node::make();
    node->geometry = std::move(geometry);
    node->position = position;
    scene.root().addChild(node);
    return node;
}

std::shared_ptr<Material> doubleSided(std::shared_ptr<Material> material) {
    material->doubleSided = true;
    return material;
}

std::shared_ptr<Light> makeLight(LightType type, float intensity, Rgb colour) {
    auto light = std::make_shared<Light>();
    light->type = type;
    light->intensity.set(intensity);
    light->color.set(colour);
    return light;
}

std::shared_ptr<Node> placeOmni(Scene& scene, float intensity, Rgb colour, float attenuationEnd, Vec3 position) {
    auto node = Node::make();
    node->light = makeLight(LightType::omni, intensity, colour);
    node->light->attenuationStart = 0;
    node->light->attenuationEnd = attenuationEnd;
    node->position = position;
    scene.root().addChild(node);
    return node;
}

std::shared_ptr<Camera> makeCamera(float fieldOfView, float zFar, float bloomIntensity, float bloomThreshold) {
    auto camera = std::make_shared<Camera>();
    camera->fieldOfView = fieldOfView;
    camera->zNear = 0.1f;
    camera->zFar = zFar;
    camera->hdr = true;
    camera->bloomIntensity = bloomIntensity;
    camera->bloomThreshold = bloomThreshold;
    return camera;
}

}  // namespace diorama_build

}  // namespace quelm
