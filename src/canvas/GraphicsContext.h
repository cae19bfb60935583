#pragma once

#include <functional>
#include <memory>

#include "canvas/Color.h"
#include "canvas/Path.h"
#include "canvas/Shading.h"
#include "canvas/StrokeStyle.h"
#include "canvas/Text.h"
#include "canvas/Transform.h"
#include "core/Geometry.h"

namespace quelm {

class Surface;

namespace detail {
struct Target;
struct Clip;
}  // namespace detail

// A filter added to a layer's context applies to everything drawn into that layer.
struct Filter {
    enum class Kind { blur };
    Kind kind = Kind::blur;
    double radius = 0;  // Gaussian standard deviation in points

    static Filter blur(double radius) { return {Kind::blur, radius}; }
};

// An immediate-mode drawing context. A value: a copy keeps the transform, the clip and the
// opacity, and edits to the copy leave the original as it was. Coordinates are in points.
// A default-constructed context draws nothing.
class GraphicsContext {
public:
    GraphicsContext();
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&);
    GraphicsContext& operator=(const GraphicsContext&);
    GraphicsContext(GraphicsContext&&) noexcept;
    GraphicsContext& operator=(GraphicsContext&&) noexcept;

    double opacity = 1;  // multiplies every later draw of this context (clamped to 0..1 when used)

    Size size() const;  // the canvas size in points

    void fill(const Path& p, const Shading& s);
    void stroke(const Path& p, const Shading& s, double lineWidth = 1);
    void stroke(const Path& p, const Shading& s, const StrokeStyle& style);

    // A transparency group: `body` draws into a fresh layer (starting with this context's transform
    // and clip, at opacity 1); when it returns, the layer's filters are applied and the layer is
    // composited source-over at this context's opacity.
    void drawLayer(const std::function<void(GraphicsContext&)>& body);
    // Inside a layer: applied to everything drawn into that layer. On a surface's own context: applied
    // to each later draw separately.
    void addFilter(const Filter& f);

    void translateBy(double dx, double dy);
    void rotate(double radians);
    void scaleBy(double sx, double sy);
    void concatenate(const Transform& t);
    Transform transform() const { return transform_; }
    void setTransform(const Transform& t) { transform_ = t; }

    void clip(const Path& p);  // intersects the clip with the path (non-zero, antialiased)
    void clip(Rect r);

    // Text, drawn with the text engine.
    void draw(const Text& text, Point at, Anchor anchor = Anchor::center);
    Size measure(const Text& text) const;

    // Composites a whole surface into `destination` (in this context's coordinates) at `opacity`
    // (a crossfade of two scene canvases, for instance).
    void drawSurface(const Surface& s, Rect destination, double opacity);

    // Frosted material: blurs what is already drawn beneath `p` with a Gaussian of standard
    // deviation `radius` points and paints the blurred pixels back, clipped to `p`.
    void fillBackdropBlur(const Path& p, double radius);

    // For the renderer's own parts (the text engine's glyph drawing).
    detail::Target* target() const { return target_.get(); }

    // Maps this context's coordinates to its target's pixels.
    Transform pixelTransform() const;
    // The clip in the target's current pixel space (null when unclipped).
    std::shared_ptr<const detail::Clip> pixelClip() const;

private:
    friend class Surface;
    explicit GraphicsContext(std::shared_ptr<detail::Target> target);

    bool drawable() const;
    std::shared_ptr<detail::Clip> narrowedClip() const;  // a copy of the clip to narrow further
    double effectiveOpacity() const;
    bool drawFiltered(const std::function<void(GraphicsContext&)>& draw);
    void drawLayerBlurred(double variance, const std::function<void(GraphicsContext&)>& body);

    std::shared_ptr<detail::Target> target_;
    Transform transform_{};
    std::shared_ptr<const detail::Clip> clip_;
    double filterVariance_ = 0;  // per-draw blur of a surface's own context, in pixels squared
};

}  // namespace quelm
