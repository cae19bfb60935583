#include "diorama/Renderer.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "diorama/GlContext.h"
#include "diorama/engine/Colour.h"
#include "diorama/engine/DrawList.h"
#include "diorama/engine/Floor.h"
#include "diorama/engine/Frame.h"
#include "diorama/engine/LightTable.h"
#include "diorama/engine/MeshCache.h"
#include "diorama/engine/Particles.h"
#include "diorama/engine/Programs.h"
#include "diorama/engine/Resolve.h"
#include "diorama/engine/ShadowMaps.h"
#include "diorama/engine/SurfacePass.h"

namespace quelm::diorama {

float srgbToLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

namespace {
// See `Renderer::simulateWithoutTextureViews`.
std::atomic<bool> withoutTextureViews{false};
// See `Renderer::chooseLook`.
std::atomic<Renderer::Look> chosenLook{Renderer::Look::automatic};

// The picture a renderer on a context that draws `software` or not draws.
Picture pictureFor(bool software) {
    Renderer::Look look = chosenLook;
    if (look == Renderer::Look::automatic) {
        const char* asked = std::getenv("QUELM_DIORAMA_PICTURE");
        const std::string_view named = asked ? asked : "";
        look = named == "full"    ? Renderer::Look::full
               : named == "light" ? Renderer::Look::light
               : software         ? Renderer::Look::light
                                  : Renderer::Look::full;
    }
    if (look == Renderer::Look::full) return {};
    return Picture::light();
}
}  // namespace

struct Renderer::Impl {
    std::shared_ptr<GlContext> context = GlContext::shared();
    bool ready = false;
    std::shared_ptr<Programs> programs;
    // Whether the samples are resolved from their stored bytes where a view of them can be made.
    bool storedViews = false;
    Picture picture;
    MeshCache meshes;
    ShadowMaps shadows;
    Particles particles;
    Resolve resolve;
    // The frame `render` into floats reads back.
    Frame frame;
    // Whom the programs it makes are kept for: itself unless told (see `keepProgramsFor`).
    const void* user = this;

    explicit Impl(Use use) {
        if (!context || !context->makeCurrent()) return;
        programs = Programs::shared(context);
        storedViews = programs->resolveStored[0] != 0 && !withoutTextureViews;
        picture = pictureFor(programs->software);
        if (!programs->ok) {
            GlContext::reportFailure("the OpenGL driver could not build the dioramas' shader programs");
            return;
        }
        particles.create();
        // Without views the light picture is drawn whole (see `Resolve`), and its shadows with it. Maps of a
        // few texels compile the same programs.
        constexpr float kWarmingScale = 1.0f / 128;
        shadows.create(use == Use::warming ? kWarmingScale : !picture.full() && storedViews ? picture.scale : 1);
        const GLenum error = glGetError();
        ready = error == GL_NO_ERROR;
        if (!ready)
            GlContext::reportFailure(error == GL_OUT_OF_MEMORY ? "memory ran out in the OpenGL driver"
                                                               : "the OpenGL driver could not set a diorama up");
    }

    ~Impl() {
        if (!context || !context->makeCurrent()) return;
        if (programs && user == this) programs->forget(this);
        meshes.release();
        resolve.release();
        shadows.release();
        particles.release();
    }
};

Renderer::Renderer(Use use) : impl_(std::make_unique<Impl>(use)) {}
void Renderer::simulateWithoutTextureViews(bool without) { withoutTextureViews = without; }
void Renderer::chooseLook(Look look) { chosenLook = look; }
Renderer::~Renderer() = default;

bool Renderer::available() const { return impl_->ready; }

void Renderer::keepProgramsFor(const void* view) { impl_->user = view; }

void Renderer::forgetPrograms(const void* view) { Programs::forgetShared(view); }

void Renderer::runRows(const ForRows& forRows, int count, const std::function<void(int begin, int end)>& body) {
    if (forRows)
        forRows(count, body);
    else
        body(0, count);
}

bool Renderer::light() const { return !impl_->picture.full() && impl_->storedViews; }

float meteredExposure(Scene& scene, double now) {
    Node* pov = scene.pointOfView();
    const Mat4 cameraWorld = pov ? pov->worldTransform() : Mat4{};
    const Vec3 focus = cameraWorld.translation() + normalize(cameraWorld.transformVector({0, 0, -1})) * 6.0f;
    float level = 0;
    std::vector<Node*> stack{&scene.root()};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        for (const auto& c : n->children()) stack.push_back(c.get());
        if (!n->light) continue;
        const Light& l = *n->light;
        const float strength = luminance(linear(l.color.presented(now))) * l.intensity.presented(now) / 1000.0f;
        const bool everywhere = l.type == LightType::ambient || l.type == LightType::directional;
        level += strength * (everywhere ? 1.0f : falloff(l, length(n->worldPosition() - focus)));
    }
    return std::clamp(4.5f / std::sqrt(std::max(level, 1e-6f)), 1.0f, 60.0f);
}

bool Renderer::render(Scene& scene, double now, int width, int height, float* rgba, float exposureOverride,
                      const ForRows& forRows) {
    Frame& frame = impl_->frame;
    const bool ok = render(scene, now, width, height, frame, exposureOverride, forRows);
    if (width > 0 && height > 0) frame.toPixels(rgba, forRows);
    return ok;
}

bool Renderer::render(Scene& scene, double now, int width, int height, Frame& out, float exposureOverride,
                      const ForRows& forRows) {
    Impl& r = *impl_;
    if (width <= 0 || height <= 0) return r.ready;
    if (!r.ready || !r.context->makeCurrent()) {
        out.resize(width, height);
        out.fillBlack();
        return false;
    }
    r.resolve.ensureTargets(width, height, r.storedViews, r.picture);
    r.meshes.beginFrame();

    // What the frame draws: the graph's shapes and lights, each shadow map aimed at what can throw a shadow
    // from it, then the floor in pieces.
    const View view = View::of(scene, r.resolve.sceneWidth(), r.resolve.sceneHeight());
    DrawList list = DrawList::of(scene, view, now);
    ShadowMaps::aim(list);
    addFloor(list, view, scene);

    // The sky and the fog keep the colours they are given, whatever the exposure.
    const float exposure = exposureOverride > 0 ? exposureOverride : meteredExposure(scene, now);
    const Surroundings around{&list.lights,   list.ambient, view.eye,
                              scene.fogStart, scene.fogEnd, linear(scene.fogColor) * (1 / exposure),
                              exposure,       now};

    // 1. The shadow maps, where they changed, and the floor's shadows baked with them.
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    r.shadows.update(list, *r.programs, r.meshes);

    // 2. The surfaces, multisampled, exposed and tone-mapped as they are drawn, into 8-bit sRGB: opaque near
    // to far, the floor, its mirror image of what glows, then what is seen through; then the particles.
    r.resolve.beginScene(presented(linear(scene.background)));
    LightTable table(around, r.shadows, *r.programs, r.user);
    SurfacePass surfaces(view, around, table, r.shadows, r.meshes);
    const std::vector<const DrawItem*> floor = surfaces.drawOpaque(list.draws);
    if (!floor.empty())
        drawMirrorImage(surfaces, list.draws, floor.front()->geometry->reflectivity, now, surfaces.frustum());
    surfaces.drawTransparent(list.draws);
    r.particles.draw(list.emitters, r.programs->particle, view, scene, exposure, now);

    // 3. The samples resolved and read back, and 4. the bloom measured, to be added as the frame becomes the
    // host's.
    const bool ok = r.resolve.resolveInto(out, *r.programs, view.camera, forRows);
    if (!ok) {
        GlContext::reportFailure("a diorama's frame could not be read back from the OpenGL driver");
        out.resize(width, height);
        out.fillBlack();
    }
    r.meshes.dropStaleBatches();
    return ok;
}

}  // namespace quelm::diorama
