/*
 * Turns fills, strokes, clips, layers, surface draws and backdrop blurs into work on a shared
 * Target, in pixels reached by scaling the user transform by the target's pixelScale. Most draws
 * are recorded, while surface draws and backdrop blurs flush and paint at once. The clip is an
 * immutable shared Clip that narrowedClip copies before each change, so copies of a context keep
 * their own clips. Filters on a plain target add up as variance and make every later draw run
 * through a blurred layer, while on a layer they go straight into the layer's blur.
 */
#include "canvas/GraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "canvas/engine/Blur.h"
#include "canvas/engine/Commands.h"
#include "canvas/engine/Fill.h"
#include "canvas/engine/Layers.h"
#include "canvas/Surface.h"
#include "canvas/ThreadPool.h"

namespace quelm {

using namespace detail;

namespace {

// Curves are flattened to within this many pixels of the true curve.
constexpr double kTolerance = 0.05;

// Unit circles as regular polygons of a few sizes, with vertices pushed out so that each
// polygon's area is exactly pi: any ellipse drawn from one keeps its exact area (and weight).
struct UnitCircle {
    int n;
    std::vector<Point> points;
};

const UnitCircle& unitCircle(double radiusPx) {
    static const std::vector<UnitCircle> tables = [] {
        std::vector<UnitCircle> t;
        for (int n : {8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256, 384, 512, 768, 1024, 1536, 2048, 3072, 4096}) {
            UnitCircle c{n, {}};
            // Scale that makes the n-gon's area, (n/2)k²sin(2π/n), equal π: for n = 8, sin(π/4) ≈
            // 0.7071 gives k² ≈ 1.1107 and k ≈ 1.054.
            const double k = std::sqrt(2 * std::numbers::pi / (n * std::sin(2 * std::numbers::pi / n)));
            for (int i = 0; i < n; ++i) {
                const double a = 2 * std::numbers::pi * i / n;
                c.points.push_back({k * std::cos(a), k * std::sin(a)});
            }
            t.push_back(std::move(c));
        }
        return t;
    }();
    // Vertices close enough that the outline stays within a tenth of a pixel of the ellipse.
    constexpr double kEllipseTolerance = 0.1;
    // A chord of a polygon of radius R with n sides strays about R(π/n)²/2 from the circle, so n ≥
    // π/√(2·tol/R): radius 10 px needs 22.2 and takes 24, radius 100 px needs 70.2 and takes 96.
    // Past the largest table, 4096 is used.
    const double needed = std::numbers::pi / std::sqrt(2 * kEllipseTolerance / radiusPx);
    for (const UnitCircle& c : tables)
        if (c.n >= needed) return c;
    return tables.back();
}

// Fills out with one closed polygon for the ellipse in pixels, taking the pixel radius as the
// larger semi-axis times the transform's largest scale. It returns false, with out emptied, for a
// zero, negative or non-finite radius or any non-finite vertex.
bool ellipsePolygon(Rect r, const Transform& pm, Polylines& out) {
    out.clear();
    const double rx = r.width / 2, ry = r.height / 2;
    const double radius = std::max(rx, ry) * pm.maxScale();
    if (!std::isfinite(radius) || !(radius > 0)) return false;
    // The unit circle mapped onto the ellipse, then into pixels.
    const Transform m = pm.concatenating(Transform{rx, 0, 0, ry, r.midX(), r.midY()});
    for (const Point& u : unitCircle(radius).points) out.points.push_back(m.apply(u));
    for (const Point& q : out.points)
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) return out.clear(), false;
    out.endContour(true);
    return true;
}

// A rectangle mapped by an axis-aligned transform, as its pixel edges (two corners, where the
// general mapRect maps four).
struct PixelRect {
    double x0, y0, x1, y1;
};

// Valid only for an axis-aligned m: it reads a and d alone. The swaps handle mirroring, so with a
// = -1 and x from 0 to 10, x0 = tx - 10 and x1 = tx.
PixelRect pixelRect(const Transform& m, Rect r) {
    double x0 = m.a * r.minX() + m.tx, x1 = m.a * r.maxX() + m.tx;
    double y0 = m.d * r.minY() + m.ty, y1 = m.d * r.maxY() + m.ty;
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    return {x0, y0, x1, y1};
}

}  // namespace

GraphicsContext::GraphicsContext() = default;
GraphicsContext::~GraphicsContext() = default;
GraphicsContext::GraphicsContext(const GraphicsContext&) = default;
GraphicsContext& GraphicsContext::operator=(const GraphicsContext&) = default;
GraphicsContext::GraphicsContext(GraphicsContext&&) noexcept = default;
GraphicsContext& GraphicsContext::operator=(GraphicsContext&&) noexcept = default;
GraphicsContext::GraphicsContext(std::shared_ptr<Target> target) : target_(std::move(target)) {}

// Every draw returns early unless this holds. A default context, a dead target or a sealed one
// draws nothing.
bool GraphicsContext::drawable() const { return target_ && target_->alive && !target_->sealed; }

// NaN or infinite opacity counts as 0, so the draws that check it skip themselves.
double GraphicsContext::effectiveOpacity() const {
    return std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 0.0;
}

Size GraphicsContext::size() const { return target_ ? target_->canvasPoints : Size{}; }

Transform GraphicsContext::pixelTransform() const {
    const double s = target_ ? target_->pixelScale : 1;
    // Pixels are scale(s) applied after the user transform.
    if (s == 1) return transform_;  // the usual case, every draw: skip the product
    return Transform::scale(s, s).concatenating(transform_);
}

// The clip remembers the pixelScale it was made at. If the target's scale has changed, the
// rectangle is rescaled by the ratio, so a clip made at 2 and read at 1 is halved. The rescaled
// clip carries no mask.
std::shared_ptr<const Clip> GraphicsContext::pixelClip() const {
    if (!clip_ || !target_) return nullptr;
    if (clip_->pixelScale == target_->pixelScale) return clip_;
    // Made before the layer changed resolution: keep its rectangle, scaled.
    const double f = target_->pixelScale / clip_->pixelScale;
    return std::make_shared<const Clip>(
        Clip{target_->pixelScale, clip_->x0 * f, clip_->y0 * f, clip_->x1 * f, clip_->y1 * f, nullptr});
}

// A fresh copy of the current clip, or the target's limit when there is none, for the caller to
// narrow. target_ must be non-null. A layer that gets clipped is marked so it can no longer change
// level.
std::shared_ptr<Clip> GraphicsContext::narrowedClip() const {
    const auto old = pixelClip();
    const IntRect& l = target_->limit;
    auto next = std::make_shared<Clip>(
        old ? *old : Clip{target_->pixelScale, double(l.x0), double(l.y0), double(l.x1), double(l.y1), nullptr});
    next->pixelScale = target_->pixelScale;
    if (target_->isLayer) target_->canChangeLevel = false;
    return next;
}

// False on a layer, whose filters went into its own blur. Otherwise the draw runs once more
// through a copy whose variance is zeroed, so that copy does not come back here, inside a layer
// blurred by the whole variance.
bool GraphicsContext::drawFiltered(const std::function<void(GraphicsContext&)>& draw) {
    if (!(filterVariance_ > 0) || target_->isLayer) return false;
    GraphicsContext plain = *this;
    plain.filterVariance_ = 0;
    plain.drawLayerBlurred(filterVariance_, draw);
    return true;
}

void GraphicsContext::fill(const Path& p, const Shading& s) {
    if (!drawable() || p.isEmpty()) return;
    // Only a filtering context needs the draw as a function (building one costs as much as a small draw).
    if (filterVariance_ > 0 && drawFiltered([&](GraphicsContext& c) { c.fill(p, s); })) return;
    const double op = effectiveOpacity();
    if (!(op > 0)) return;
    const Transform pm = pixelTransform();
    // Rectangles under an axis-aligned transform skip flattening and are recorded by their two
    // pixel corners.
    if (p.shape() == Path::Shape::rect && pm.isAxisAligned()) {
        const PixelRect r = pixelRect(pm, p.shapeRect());
        if (s.kind() == Shading::Kind::color) {
            // The most common draw of all: a plain rectangle in one colour, premultiplied and faded
            // here (premultiplied() hands its result back in halves, and joining them stalls).
            const Color c = s.solidColor();
            const float o = float(op);
            recordSolidRect(*target_, pixelClip(), r.x0, r.y0, r.x1, r.y1,
                            {c.r * c.a * o, c.g * c.a * o, c.b * c.a * o, c.a * o});
        } else {
            recordRect(*target_, pixelClip(), r.x0, r.y0, r.x1, r.y1, Shader::make(s, pm, op));
        }
        return;
    }
    const Shader shader = Shader::make(s, pm, op);
    // Scratch buffers are reused across draws. Each use in progress takes its own index, as stroke
    // takes 0, 1 and 2.
    Polylines& poly = scratchPolylines(0);
    const bool ok =
        p.shape() == Path::Shape::ellipse ? ellipsePolygon(p.shapeRect(), pm, poly) : flatten(p, pm, kTolerance, poly);
    if (ok) recordPolygons(*target_, pixelClip(), poly, shader);
}

void GraphicsContext::stroke(const Path& p, const Shading& s, double lineWidth) {
    StrokeStyle style;
    style.width = lineWidth;
    stroke(p, s, style);
}

void GraphicsContext::stroke(const Path& p, const Shading& s, const StrokeStyle& style) {
    if (!drawable() || p.isEmpty() || !(style.width > 0) || !std::isfinite(style.width)) return;
    if (filterVariance_ > 0 && drawFiltered([&](GraphicsContext& c) { c.stroke(p, s, style); })) return;
    const double op = effectiveOpacity();
    if (!(op > 0)) return;
    const Transform pm = pixelTransform();
    const double scale = pm.maxScale();
    if (!(scale > 0) || !std::isfinite(scale)) return;
    // Stroke in the context's own coordinates (so a squashed transform squashes the pen too).
    const double tol = kTolerance / scale;
    Polylines& lines = scratchPolylines(0);
    if (!flatten(p, Transform{}, tol, lines)) return;
    Polylines& outline = scratchPolylines(1);
    if (!style.dash.empty()) {
        Polylines& dashed = scratchPolylines(2);
        applyDash(lines, style.dash, style.dashPhase, dashed);
        strokeOutline(dashed, style, tol / 4, outline);
    } else {
        strokeOutline(lines, style, tol / 4, outline);  // round parts finer: they are the visible edge
    }
    // The outline is built in user space, then mapped to pixels point by point.
    for (Point& q : outline.points) q = pm.apply(q);
    recordPolygons(*target_, pixelClip(), outline, Shader::make(s, pm, op));
}

void GraphicsContext::drawLayer(const std::function<void(GraphicsContext&)>& body) {
    // A filter set on this context blurs the layer as a whole. The child starts with no variance,
    // so the blur is not applied twice.
    drawLayerBlurred(filterVariance_, body);
}

void GraphicsContext::drawLayerBlurred(double variance, const std::function<void(GraphicsContext&)>& body) {
    if (!drawable()) {
        GraphicsContext none;  // the body still runs (it may advance its own state), drawing nothing
        body(none);
        return;
    }
    const auto clip = pixelClip();
    // The layer covers only what the current clip lets through.
    auto layer = makeLayer(*target_, drawBounds(*target_, clip.get()));
    if (variance > 0) addBlur(*layer, variance);
    {
        GraphicsContext child(layer);
        // Only the transform is handed down. The child's clip starts empty, meaning the layer's
        // own limit.
        child.transform_ = transform_;
        body(child);
    }
    // Drawn when the parent's draws run; contexts that escaped the body draw nothing from now on.
    finishLayer(*target_, clip, std::move(layer), float(effectiveOpacity()));
}

// Gaussian blurs compose by adding variances. Radius 3 at surfaceScale 2 gives σ 6 (variance 36),
// and a further radius-4 filter adds 64, for σ 10 in all. σ is capped at kMaxBlurSigma, and a zero
// or negative radius is ignored.
void GraphicsContext::addFilter(const Filter& f) {
    if (!drawable()) return;
    const double sigma = std::min(f.radius * target_->surfaceScale, kMaxBlurSigma);
    if (!(sigma > 0)) return;
    const double variance = sigma * sigma;
    if (target_->isLayer) {
        addBlur(*target_, variance);
    } else {
        filterVariance_ += variance;
    }
}

void GraphicsContext::translateBy(double dx, double dy) { transform_ = transform_.translated(dx, dy); }
void GraphicsContext::rotate(double radians) { transform_ = transform_.rotated(radians); }
void GraphicsContext::scaleBy(double sx, double sy) { transform_ = transform_.scaled(sx, sy); }
void GraphicsContext::concatenate(const Transform& t) { transform_ = transform_.concatenating(t); }

void GraphicsContext::clip(Rect r) {
    if (!target_) return;
    const Transform pm = pixelTransform();
    // Under rotation or skew a rectangle is no longer a rectangle in pixels, so it is clipped as a
    // path with a mask.
    if (!pm.isAxisAligned()) {
        clip(Path::rect(r));
        return;
    }
    auto next = narrowedClip();
    Rect d = pm.mapRect(r);
    // A degenerate or non-finite rectangle becomes an empty one at the origin, which narrows the
    // clip to nothing.
    if (!(d.width > 0 && d.height > 0) || !std::isfinite(d.x) || !std::isfinite(d.y)) d = {};
    next->x0 = std::max(next->x0, d.minX());
    next->y0 = std::max(next->y0, d.minY());
    next->x1 = std::min(next->x1, d.maxX());
    next->y1 = std::min(next->y1, d.maxY());
    // An empty intersection keeps zero width instead of an inverted one.
    if (next->x1 < next->x0) next->x1 = next->x0;
    if (next->y1 < next->y0) next->y1 = next->y0;
    clip_ = std::move(next);
}

namespace {

// Writes the product of the path's coverage and an existing mask into a new mask.
class MaskSink final : public SpanSink {
public:
    MaskSink(Mask& m) : mask_(m) {}
    // Rows and columns outside the mask are dropped. A null cov means the whole span has coverage
    // c.
    void span(int y, int x, int n, const float* cov, float c) override {
        const IntRect& r = mask_.rect;
        if (y < r.y0 || y >= r.y1) return;
        const int xs = std::max(x, r.x0), xe = std::min(x + n, r.x1);
        float* row = mask_.coverage.data() + std::size_t(y - r.y0) * r.width();
        for (int px = xs; px < xe; ++px) row[px - r.x0] = cov ? cov[px - x] * c : c;
    }

private:
    Mask& mask_;
};

}  // namespace

void GraphicsContext::clip(const Path& p) {
    if (!target_) return;
    // Uniform pixel scaling keeps axis alignment, so testing the user transform is enough here.
    if (p.shape() == Path::Shape::rect && transform_.isAxisAligned()) {
        clip(p.shapeRect());
        return;
    }
    auto next = narrowedClip();
    auto mask = std::make_shared<Mask>();
    Polylines& poly = scratchPolylines(0);
    IntRect area;
    double x0, y0, x1, y1;
    if (flatten(p, pixelTransform(), kTolerance, poly) && poly.bounds(x0, y0, x1, y1)) {
        // The polygon's bounds rounded out to whole pixels, then cut to the current clip and the
        // target's limit.
        area = roundOut(x0, y0, x1, y1).intersected(next->bounds()).intersected(target_->limit);
    }
    if (area.empty()) {
        // An empty clip is held as zero width with no mask.
        next->x1 = next->x0;  // clipped to nothing
        next->mask = nullptr;
        clip_ = std::move(next);
        return;
    }
    mask->rect = area;
    mask->coverage.assign(std::size_t(area.area()), 0.f);
    MaskSink sink(*mask);
    rasterize(target_->pool, poly, area, sink);
    // Intersects with the earlier mask by multiplying coverages. Pixels outside its rectangle were
    // clipped away, so they get 0.
    if (const Mask* prev = next->mask.get()) {
        for (int y = area.y0; y < area.y1; ++y) {
            float* row = mask->coverage.data() + std::size_t(y - area.y0) * area.width();
            for (int x = area.x0; x < area.x1; ++x) {
                const bool inside = y >= prev->rect.y0 && y < prev->rect.y1 && x >= prev->rect.x0 && x < prev->rect.x1;
                row[x - area.x0] *= inside ? prev->at(x, y) : 0.f;
            }
        }
    }
    next->mask = std::move(mask);
    clip_ = std::move(next);
}

// Paints the surface's pixels at once, after flushing its own recorded draws. Drawing a target
// into itself, or one with no pixels, does nothing.
void GraphicsContext::drawSurface(const Surface& s, Rect destination, double surfaceOpacity) {
    if (!drawable()) return;
    Target* source = s.target_.get();
    if (!source || source == target_.get() || !source->buffer.allocated()) return;
    flush(*source);
    if (!(destination.width > 0 && destination.height > 0)) return;
    const double op = effectiveOpacity() * (std::isfinite(surfaceOpacity) ? std::clamp(surfaceOpacity, 0.0, 1.0) : 0.0);
    if (!(op > 0)) return;
    const Transform pm = pixelTransform();
    if (!pm.isInvertible()) return;
    const PixelBuffer& src = source->buffer;
    // Source pixels from destination points, then from this target's pixels.
    const Transform sourceFromUser =
        Transform::scale(src.rect.width() / destination.width, src.rect.height() / destination.height)
            .concatenating(Transform::translation(-destination.x, -destination.y));
    const Transform sourceFromPixel = sourceFromUser.concatenating(pm.inverted());
    const Shader shader = Shader::imageSampler(src, sourceFromPixel, float(op), false);
    const auto clip = pixelClip();
    if (pm.isAxisAligned()) {
        const Rect r = pm.mapRect(destination);
        paintRectNow(*target_, clip.get(), r.minX(), r.minY(), r.maxX(), r.maxY(), shader);
        return;
    }
    Polylines& poly = scratchPolylines(0);
    if (!flatten(Path::rect(destination), pm, kTolerance, poly)) return;
    paintPolylinesNow(*target_, clip.get(), poly, shader);
}

// Replaces the pixels under the shape with a blurred copy of what is already drawn, faded by
// opacity. The target is flushed first so that every earlier draw is part of the backdrop.
void GraphicsContext::fillBackdropBlur(const Path& p, double radius) {
    if (!drawable() || p.isEmpty()) return;
    const double op = effectiveOpacity();
    const double sigma = radius * target_->pixelScale;
    if (!(op > 0) || !(sigma > 0) || !std::isfinite(sigma)) return;
    Polylines& poly = scratchPolylines(0);
    double x0, y0, x1, y1;
    if (!flatten(p, pixelTransform(), kTolerance, poly) || !poly.bounds(x0, y0, x1, y1)) return;
    const auto clipRef = pixelClip();
    const Clip* clip = clipRef.get();
    flush(*target_);
    const IntRect area =
        roundOut(x0, y0, x1, y1).intersected(drawBounds(*target_, clip)).intersected(target_->buffer.rect);
    if (area.empty()) return;
    target_->prepare(area);
    // The backdrop around the shape, three sigma wide, blurred at reduced resolution.
    const IntRect source = area.expanded(int(std::ceil(3 * sigma))).intersected(target_->buffer.rect);
    ThreadPool& pool = target_->pool ? *target_->pool : ThreadPool::shared();
    PixelBuffer work;
    work.allocate(source, false);
    for (int y = source.y0; y < source.y1; ++y)
        std::memcpy(work.at(source.x0, y), target_->buffer.at(source.x0, y), sizeof(float) * 4 * source.width());
    const BlurPlan plan = planBlur(sigma);
    // Halved plan.levels times before blurring, leaving only the remaining σ to apply at the
    // coarse level.
    for (int i = 0; i < plan.levels; ++i) {
        PixelBuffer half;
        downsample2x(work, half, true, pool);
        work = std::move(half);
    }
    gaussianBlur(work, remainingSigma(sigma, 0, plan.levels), work.rect, true, pool);
    const double f = levelFactor(plan.levels);
    // Divides target pixels by the level factor to sample the reduced buffer. Blend::replace
    // overwrites the backdrop instead of compositing onto it.
    const Shader shader = Shader::imageSampler(work, Transform::scale(1 / f, 1 / f), 1, true);
    Painter painter(*target_, clip, shader, Blend::replace, float(op));
    rasterize(target_->pool, poly, area, painter);
}

}  // namespace quelm
