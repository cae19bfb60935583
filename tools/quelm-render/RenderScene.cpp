/*
 * Renders one still of a scene without a window: a manual clock and queue replace real time, so
 * timers run only as the queue is advanced to each click and then to the requested time. The scene
 * draws into its own canvas, which is laid over the black-cleared output at full opacity.
 */
#include "RenderScene.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "canvas/GraphicsContext.h"
#include "core/Clock.h"
#include "core/InteractionState.h"
#include "core/MainQueue.h"
#include "diorama/GlContext.h"
#include "scenes/common/SceneFactory.h"

namespace quelm {

bool renderScene(const RenderRequest& request, Surface& out) {
    ManualClock clock(0);
    ManualMainQueue queue(clock);
    InteractionState interaction;
    auto scene = makeSceneView(request.kind, interaction, clock, queue);
    out.clear(Color::black());
    if (!scene) return false;
    scene->setViewSize(request.size);
    scene->appear();

    auto clicks = request.clicks;
    // The sort is stable, so clicks at equal times keep their given order; once sorted, any click
    // after request.time ends the loop and is never replayed.
    std::stable_sort(clicks.begin(), clicks.end(), [](const Click& a, const Click& b) { return a.time < b.time; });
    for (const Click& click : clicks) {
        if (click.time > request.time) break;
        queue.advance(std::max(0.0, click.time - clock.now()));  // timers due before the click run first
        interaction.registerTap(click.location);
    }
    queue.advance(std::max(0.0, request.time - clock.now()));

    Surface canvas(out.width(), out.height(), out.scale());
    scene->render(canvas, request.time);
    // A diorama that could not be drawn is black: no picture to pass off as one.
    if (const std::string why = diorama::GlContext::failure(); !why.empty())
        throw std::runtime_error("3D drawing is not available: " + why);
    out.context().drawSurface(canvas, Rect{0, 0, request.size.width, request.size.height}, 1);
    return true;
}

}  // namespace quelm
