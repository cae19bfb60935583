#include "scenes/dioramas/DioramaScene.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "canvas/Surface.h"
#include "canvas/ThreadPool.h"
#include "diorama/GlContext.h"

namespace quelm {

using namespace diorama;

namespace {

std::atomic<bool> gDrawFramesAhead{false};

// Under QUELM_STATS, how long the window's thread spends changing the dioramas' graphs (a tap, a delayed step):
// each five seconds in which it changed one, the longest time and how many took over 50 ms, on standard error.
class GraphChangeStats {
public:
    static GraphChangeStats* requested() {
        static GraphChangeStats* stats = [] {
            const char* v = std::getenv("QUELM_STATS");
            return v && *v && std::strcmp(v, "0") != 0 ? new GraphChangeStats() : nullptr;
        }();
        return stats;
    }

    void changed(double start, double end) {
        const std::lock_guard<std::mutex> guard(lock_);
        if (changes_ == 0) periodStart_ = start;
        ++changes_;
        const double ms = (end - start) * 1000;
        longestMs_ = std::max(longestMs_, ms);
        if (ms > 50) ++over50_;
        if (end - periodStart_ < 5) return;
        std::fprintf(stderr,
                     "Quelm: %d diorama graph changes from the window's thread, longest %.1f ms, %d over 50 ms\n",
                     changes_, longestMs_, over50_);
        changes_ = over50_ = 0;
        longestMs_ = 0;
    }

private:
    std::mutex lock_;
    double periodStart_ = 0, longestMs_ = 0;
    int changes_ = 0, over50_ = 0;
};

// Runs `change`, the window's thread changing a graph, timed under QUELM_STATS.
template <typename Change>
void timed(Change&& change) {
    GraphChangeStats* stats = GraphChangeStats::requested();
    const double start = stats ? RealClock::shared().now() : 0;
    change();
    if (stats) stats->changed(start, RealClock::shared().now());
}

// Runs body over `rows` rows of `width` pixels on `pool`'s threads.
Renderer::ForRows rowsOn(ThreadPool& pool, int width) {
    return [&pool, width](int rows, const std::function<void(int, int)>& body) {
        pool.parallelForRows(rows, width, body, 1 << 16);
    };
}

// The frames drawn ahead are scaled up and measured on threads of their own: the canvas's pool serves the
// window's frame meanwhile, one job at a time.
Renderer::ForRows aheadRows() {
    return [](int rows, const std::function<void(int, int)>& body) {
        // Made by the diorama thread, whose priority its threads take. Never destroyed: they sleep
        // between frames.
        static auto* pool = new ThreadPool();
        pool->wake();
        pool->parallelFor(rows, body, 8);
        pool->rest();
    };
}

}  // namespace

void DioramaScene::drawFramesAhead(bool ahead) { gDrawFramesAhead = ahead; }

DioramaScene::DioramaScene(InteractionState& interaction, const Clock& clock, MainQueue& queue)
    : interaction(interaction), clock(clock), queue_(queue), ahead_(gDrawFramesAhead) {
    subscription_ = interaction.changed().subscribe([this](InteractionState::Field) {
        bodyEvaluated();
        update();
    });
}

DioramaScene::~DioramaScene() { interaction.changed().unsubscribe(subscription_); }

void DioramaScene::appear() {
    if (graph_) return;
    // The diorama thread, which yields to this one, must not be the one that loads the driver.
    if (ahead_) GlContext::loadDriverAhead();
    bodyEvaluated();
    graph_ = std::make_shared<Scene>(clock);
    shared_ = std::make_shared<SharedGraph>(graph_);
    build(*graph_);
    // Metered once, on the graph as built: lights going out later darken the view, and a flicker is
    // seen as one.
    exposure_ = meteredExposure(*graph_, clock.now());
    update();
    // A warming copy, laid out at a point and never drawn, readies what this view's first frame needs
    // off the window's thread.
    if (ahead_ && viewSize_.width <= 1 && viewSize_.height <= 1) {
        makeFrames();
        frames_->prepare(clock.now());
    }
}

void DioramaScene::makeFrames() {
    if (!frames_) frames_ = std::make_unique<ViewFrames>(shared_, exposure_, ahead_ ? aheadRows() : nullptr);
}

void DioramaScene::update() {
    if (!graph_) return;
    const std::int64_t count = currentTapCount();
    if (count == lastTapCount()) return;
    lastTapCount() = count;
    timed([this] { tapReaction(); });
}

void DioramaScene::changeGraph(SharedGraph::Change change) { shared_->change(std::move(change)); }

void DioramaScene::changeGraphAfter(double delaySeconds, SharedGraph::Change change) {
    queue_.after(delaySeconds, [graph = shared_, change = std::move(change)]() mutable {
        timed([&] { graph->change(std::move(change)); });
    });
}

void DioramaScene::render(Surface& target, double now) {
    if (!graph_) {
        target.clear(Color::black());
        return;
    }
    makeFrames();
    const int width = target.width(), height = target.height();
    // The frame is copied, or turned into the surface's floats, on the surface's threads.
    const Renderer::ForRows rows = rowsOn(target.pool(), width);
    if (!ahead_) {
        // A black frame is no picture: a tool must not pass it off as one (the reason is already given where
        // one is known).
        if (!frames_->renderNow(now, width, height, target.pixels(), rows))
            GlContext::reportFailure("a diorama's frame could not be drawn");
        return;
    }
    frames_->request(now, width, height);
    // While the frame at a new size is drawn (a window being resized), the last one stands in, stretched.
    if (!frames_->takeLatest(width, height, target.pixels(), rows) &&
        !frames_->stretchLatest(width, height, target.pixels(), rows))
        target.clear(Color::black());
}

bool DioramaScene::hasFrame(int width, int height) const {
    if (!ahead_) return true;  // render() waits for its frame
    return frames_ && (!frames_->available() || frames_->failed() || frames_->hasFrame(width, height));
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
