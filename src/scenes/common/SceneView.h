#pragma once

#include "core/Geometry.h"

namespace quelm {

class Surface;

// What the host holds of any scene, flat or three-dimensional: it comes on screen, learns the size
// it is laid out at, and renders its frame at a given moment. Clicks reach it through the
// InteractionState it was built with.
class SceneView {
public:
    virtual ~SceneView() = default;

    // Called when the view comes on screen (again): generates its content.
    virtual void appear() = 0;
    // The size the host lays the view out at, in points; reported on appearance and on each change.
    virtual void setViewSize(Size size) = 0;
    // Draws the frame for clock time `now` into `target`, which covers the whole view.
    virtual void render(Surface& target, double now) = 0;
    // True while every frame it draws is the same picture (nothing in it can move): the host then
    // draws it once and leaves the window alone until something else changes.
    virtual bool isStill() const { return false; }
    // Whether render() into a target of `width` x `height` pixels draws the scene's own picture now. A view
    // whose frames are drawn elsewhere (a diorama in the window) has none until its first is ready and draws
    // black meanwhile: the host keeps showing what it showed before.
    virtual bool hasFrame(int /*width*/, int /*height*/) const { return true; }
    // Whether a copy of the scene made afresh would have no frame for a while (see hasFrame): when another
    // scene takes its place, the host fades this view out rather than a new copy.
    virtual bool startsWithoutFrame() const { return false; }
    // The most frames a second worth drawing the view at (0: as many as the host draws): the host draws no
    // more often while it is on screen.
    virtual double maxFramesPerSecond() const { return 0; }
};

}  // namespace quelm
