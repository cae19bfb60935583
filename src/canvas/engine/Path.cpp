/*
 * Builds vector paths as a list of verbs (move, line, quad, cubic, close) with a parallel list of
 * their points, and tracks a pen: the current point, the start of the current subpath and whether
 * a subpath is open. A lone rectangle or ellipse is first held lazily as a shape kind plus a
 * rectangle. materialize expands it into verbs and points, and markGeneral does that before any
 * further edit. Rounded rectangles, arcs and ellipses are made of cubic Béziers, and addPath
 * replays another path's verbs to recover the pen.
 */
#include "canvas/Path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quelm {

namespace {

// Equals 4/3·tan(π/8), the handle length that addEllipticalArc's k formula also gives for a
// quarter-turn step.
constexpr double kCircle = 0.5522847498307936;  // cubic handle length for a quarter circle

bool finiteRect(Rect r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

bool drawableRect(Rect r) { return finiteRect(r) && r.width > 0 && r.height > 0; }

void appendRect(std::vector<Path::Verb>& verbs, std::vector<Point>& points, Rect r) {
    using V = Path::Verb;
    verbs.insert(verbs.end(), {V::move, V::line, V::line, V::line, V::close});
    points.insert(points.end(),
                  {{r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.maxX(), r.maxY()}, {r.minX(), r.maxY()}});
}

// Four cubics from the rightmost point, with increasing angle (clockwise on screen).
void appendEllipse(std::vector<Path::Verb>& verbs, std::vector<Point>& points, Rect r) {
    using V = Path::Verb;
    const double cx = r.midX(), cy = r.midY(), rx = r.width / 2, ry = r.height / 2;
    const double kx = kCircle * rx, ky = kCircle * ry;
    verbs.insert(verbs.end(), {V::move, V::cubic, V::cubic, V::cubic, V::cubic, V::close});
    points.insert(points.end(), {{cx + rx, cy},
                                 {cx + rx, cy + ky},
                                 {cx + kx, cy + ry},
                                 {cx, cy + ry},
                                 {cx - kx, cy + ry},
                                 {cx - rx, cy + ky},
                                 {cx - rx, cy},
                                 {cx - rx, cy - ky},
                                 {cx - kx, cy - ry},
                                 {cx, cy - ry},
                                 {cx + kx, cy - ry},
                                 {cx + rx, cy - ky},
                                 {cx + rx, cy}});
}

}  // namespace

// Appends the held shape once: lazy_ is cleared first, so a second call adds nothing.
void Path::materialize() const {
    if (!lazy_) return;
    lazy_ = false;
    if (shape_ == Shape::rect) appendRect(verbs_, points_, shapeRect_);
    if (shape_ == Shape::ellipse) appendEllipse(verbs_, points_, shapeRect_);
}

// Any edit that can't be expressed as a single held shape goes through here, so the shape's verbs
// are in place before new ones follow them.
void Path::markGeneral() {
    materialize();
    shape_ = Shape::general;
}

// After a close or an added shape, the pen is closed but current_ still holds a point, and drawing
// resumes from it with a fresh move.
void Path::startIfNeeded() {
    if (!hasCurrent_) move(current_);
}

void Path::move(Point p) {
    // Materialize first, so a held shape's verbs come before the move and its trailing close isn't
    // mistaken for a move to replace.
    markGeneral();
    // A move straight after a move replaces it: an empty subpath draws nothing.
    if (!verbs_.empty() && verbs_.back() == Verb::move) {
        points_.back() = p;
    } else {
        verbs_.push_back(Verb::move);
        points_.push_back(p);
    }
    current_ = subpathStart_ = p;
    hasCurrent_ = true;
}

void Path::line(Point p) {
    if (isEmpty()) {  // nothing yet to draw from: the point starts the first subpath
        move(p);
        return;
    }
    startIfNeeded();
    markGeneral();
    verbs_.push_back(Verb::line);
    points_.push_back(p);
    current_ = p;
}

void Path::quadCurve(Point to, Point control) {
    startIfNeeded();
    markGeneral();
    verbs_.push_back(Verb::quad);
    points_.push_back(control);
    points_.push_back(to);
    current_ = to;
}

void Path::curve(Point to, Point control1, Point control2) {
    startIfNeeded();
    markGeneral();
    verbs_.push_back(Verb::cubic);
    points_.push_back(control1);
    points_.push_back(control2);
    points_.push_back(to);
    current_ = to;
}

void Path::closeSubpath() {
    // Does nothing with no open subpath, so a second close in a row adds no verb.
    if (!hasCurrent_ || verbs_.empty() || verbs_.back() == Verb::close) return;
    markGeneral();
    verbs_.push_back(Verb::close);
    // After a close the current point is the subpath's start; a following line starts there.
    current_ = subpathStart_;
    // Closed: the next line, quad or curve starts a new subpath from subpathStart_ via
    // startIfNeeded.
    hasCurrent_ = false;
}

void Path::addRect(Rect r) {
    if (!drawableRect(r)) return;
    // The first shape in an empty path stays lazy; only boundingRect and materialize read it in
    // that form.
    if (isEmpty()) {
        shape_ = Shape::rect;
        shapeRect_ = r;
        lazy_ = true;
    } else {
        markGeneral();
        appendRect(verbs_, points_, r);
    }
    current_ = subpathStart_ = {r.minX(), r.minY()};
    // The rectangle is already closed, so the pen is closed and left at its top-left corner.
    hasCurrent_ = false;
}

void Path::addRoundedRect(Rect r, double cornerRadius) {
    if (!drawableRect(r)) return;
    const double half = std::min(r.width, r.height) / 2;
    // The radius is limited to half the shorter side; a NaN or infinite radius gives 0, which
    // draws a plain rectangle.
    double radius = std::isfinite(cornerRadius) ? std::min(cornerRadius, half) : 0;
    if (radius <= 0) {
        addRect(r);
        return;
    }
    const double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    // Continuous corners: the curvature ramps up from the straight edge over about 1.53 radii, so
    // the corner has no visible kink where edge meets arc. When the rectangle is too small for that
    // ramp, the corners fall back to circular arcs (a capsule at half the short side).
    constexpr double kExtent = 1.52866483;
    // Example: with a 100×40 rectangle, half is 20, so radius 10 (extent 15.3) gets continuous
    // corners and radius 15 (extent 22.9) falls back to arcs.
    if (radius * kExtent <= half) {
        const double e = kExtent * radius;
        // Corner profile from the edge inwards, as offsets (along the edge, across the edge) in radii.
        struct P {
            double u, v;
        };
        constexpr P c[9] = {{1.08849323, 0},          {0.86840689, 0.0342024},  {0.66993427, 0.10328982},
                            {0.30785248, 0.21666754}, {0.21666754, 0.30785248}, {0.10328982, 0.66993427},
                            {0.0342024, 0.86840689},  {0, 1.08849323},          {0, kExtent}};
        // Each corner runs from the point e along the arriving edge, through three cubics whose
        // controls are c[0], c[1], then c[3], c[4], then c[6], c[7], to the point e along the
        // leaving edge. That is c[8], so the next line continues straight.
        auto corner = [&](double cx, double cy, double sx, double sy, bool alongX) {
            // (cx, cy) is the corner; sx, sy point inwards; alongX: we arrive along the x edge.
            auto at = [&](P q) {
                // With alongX false, u and v swap axes, so the same table serves corners entered
                // along a vertical edge.
                return alongX ? Point{cx + sx * q.u * radius, cy + sy * q.v * radius}
                              : Point{cx + sx * q.v * radius, cy + sy * q.u * radius};
            };
            curve(at(c[2]), at(c[0]), at(c[1]));
            curve(at(c[5]), at(c[3]), at(c[4]));
            curve(at(c[8]), at(c[6]), at(c[7]));
        };
        // Clockwise on screen from the top edge: top, right, bottom, left, each followed by the
        // corner it leads into.
        move({x0 + e, y0});
        line({x1 - e, y0});
        corner(x1, y0, -1, 1, true);
        line({x1, y1 - e});
        corner(x1, y1, -1, -1, false);
        line({x0 + e, y1});
        corner(x0, y1, 1, -1, true);
        line({x0, y0 + e});
        corner(x0, y0, 1, 1, false);
        closeSubpath();
        return;
    }
    const double k = kCircle * radius;
    move({x0 + radius, y0});
    line({x1 - radius, y0});
    // A quarter circle per corner, handles k long along each tangent.
    curve({x1, y0 + radius}, {x1 - radius + k, y0}, {x1, y0 + radius - k});
    line({x1, y1 - radius});
    curve({x1 - radius, y1}, {x1, y1 - radius + k}, {x1 - radius + k, y1});
    line({x0 + radius, y1});
    curve({x0, y1 - radius}, {x0 + radius - k, y1}, {x0, y1 - radius + k});
    line({x0, y0 + radius});
    curve({x0 + radius, y0}, {x0, y0 + radius - k}, {x0 + radius - k, y0});
    closeSubpath();
}

void Path::addEllipse(Rect r) {
    if (!drawableRect(r)) return;
    if (isEmpty()) {
        shape_ = Shape::ellipse;
        shapeRect_ = r;
        lazy_ = true;
    } else {
        markGeneral();
        appendEllipse(verbs_, points_, r);
    }
    // The pen is closed and left at the ellipse's rightmost point, where appendEllipse starts.
    current_ = subpathStart_ = {r.maxX(), r.midY()};
    hasCurrent_ = false;
}

void Path::addCircle(Rect r) {
    // Uses the largest square centred in r; a zero or negative side is then rejected by
    // addEllipse.
    const double d = std::min(r.width, r.height);
    addEllipse({r.midX() - d / 2, r.midY() - d / 2, d, d});
}

void Path::addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
    addEllipticalArc(center, radius, radius, startAngle, endAngle, clockwise);
}

void Path::addEllipticalArc(Point center, double rx, double ry, double startAngle, double endAngle, bool clockwise) {
    // rx or ry may be 0, which gives a straight or degenerate arc.
    if (!(std::isfinite(center.x) && std::isfinite(center.y) && std::isfinite(rx) && std::isfinite(ry) &&
          std::isfinite(startAngle) && std::isfinite(endAngle)) ||
        rx < 0 || ry < 0)
        return;
    constexpr double twoPi = 2 * std::numbers::pi;
    double sweep = endAngle - startAngle;
    // Counter-clockwise sweeps are brought into [0, 2π) and clockwise ones into (−2π, 0], except
    // that a span of a full turn or more is kept as exactly one turn. Example: start 0, end −π/2,
    // not clockwise: −π/2 − 2π·floor(−0.25) = 3π/2.
    if (!clockwise) {
        sweep = sweep >= twoPi ? twoPi : sweep - twoPi * std::floor(sweep / twoPi);
    } else {
        sweep = sweep <= -twoPi ? -twoPi : sweep - twoPi * std::ceil(sweep / twoPi);
    }
    auto at = [&](double t) { return Point{center.x + rx * std::cos(t), center.y + ry * std::sin(t)}; };
    const Point first = at(startAngle);
    // An open subpath is joined to the arc's start with a line; otherwise the arc begins a new
    // subpath.
    if (hasCurrent_) {
        line(first);
    } else {
        move(first);
    }
    // One cubic per quarter turn or part of one; the 1e-9 stops a sweep of exactly π/2 that rounds
    // slightly above it from taking two segments. A zero sweep still gives one cubic of zero
    // length.
    const int segments = std::max(1, int(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    const double step = sweep / segments;
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    double t = startAngle;
    for (int i = 0; i < segments; ++i) {
        const double t1 = t + step;
        const double c0 = std::cos(t), s0 = std::sin(t), c1 = std::cos(t1), s1 = std::sin(t1);
        // Each control point lies on the tangent at its end, (−sin t, cos t) scaled by k and the
        // radii, so the cubic follows the ellipse between t and t1.
        curve({center.x + rx * c1, center.y + ry * s1}, {center.x + rx * (c0 - k * s0), center.y + ry * (s0 + k * c0)},
              {center.x + rx * (c1 + k * s1), center.y + ry * (s1 - k * c1)});
        t = t1;
    }
}

void Path::addLines(std::span<const Point> pts) {
    if (pts.empty()) return;
    // A single point leaves just a move, which draws nothing.
    move(pts[0]);
    for (std::size_t i = 1; i < pts.size(); ++i) line(pts[i]);
}

void Path::addPolygon(std::span<const Point> pts) {
    addLines(pts);
    closeSubpath();
}

void Path::addPath(const Path& other, const Transform& t) {
    if (other.isEmpty()) return;
    const bool wasEmpty = isEmpty();
    materialize();
    other.materialize();
    const bool identity = t.isIdentity();
    reserve(verbs_.size() + other.verbs_.size(), points_.size() + other.points_.size());
    // Points are mapped one by one and the verbs copied unchanged, since a transform does not
    // change the verb structure.
    for (Point p : other.points_) points_.push_back(identity ? p : t.apply(p));
    verbs_.insert(verbs_.end(), other.verbs_.begin(), other.verbs_.end());
    // Recover the current point and subpath start from the appended verbs.
    std::size_t pi = points_.size() - other.points_.size();
    for (Verb v : other.verbs_) {
        switch (v) {
            case Verb::move:
                subpathStart_ = current_ = points_[pi++];
                hasCurrent_ = true;
                break;
            case Verb::line: current_ = points_[pi++]; break;
            case Verb::quad:
                pi += 1;
                current_ = points_[pi++];
                break;
            case Verb::cubic:
                pi += 2;
                current_ = points_[pi++];
                break;
            case Verb::close:
                current_ = subpathStart_;
                hasCurrent_ = false;
                break;
        }
    }
    // When an empty path takes over a lone shape through an axis-aligned transform, the shape kind
    // and mapped rectangle are kept. The verbs are already stored and lazy_ is false, so they
    // aren't appended again.
    if (wasEmpty && other.shape_ != Shape::general && t.isAxisAligned()) {
        shape_ = other.shape_;
        shapeRect_ = t.mapRect(other.shapeRect_);
    } else {
        markGeneral();
    }
}

Rect Path::boundingRect() const {
    // A held shape's rectangle is exact. Otherwise every point, control points included, is
    // counted, so curves can give a larger box than they cover.
    if (lazy_) return shapeRect_;
    if (points_.empty()) return {};
    double x0 = points_[0].x, x1 = x0, y0 = points_[0].y, y1 = y0;
    for (Point p : points_) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

void Path::reserve(std::size_t verbs, std::size_t points) {
    // Materialize first so the held shape's verbs are stored before capacity is set.
    materialize();
    verbs_.reserve(verbs);
    points_.reserve(points);
}

void Path::clear() { *this = Path(); }

// Builds the lazy shape directly, with the same pen position that addRect would leave.
Path Path::rect(const Rect& r) { return drawableRect(r) ? Path(Shape::rect, r, {r.minX(), r.minY()}) : Path(); }

Path Path::roundedRect(Rect r, double cornerRadius) {
    Path p;
    p.addRoundedRect(r, cornerRadius);
    return p;
}

Path Path::ellipse(const Rect& r) { return drawableRect(r) ? Path(Shape::ellipse, r, {r.maxX(), r.midY()}) : Path(); }

Path Path::circle(Rect r) {
    Path p;
    p.addCircle(r);
    return p;
}

Path Path::disc(Point center, double radius) {
    // A negative or non-finite radius gives a rectangle that is not drawable, and so an empty
    // path.
    return ellipse({center.x - radius, center.y - radius, 2 * radius, 2 * radius});
}

Path Path::line(Point a, Point b) {
    Path p;
    p.reserve(2, 2);
    p.move(a);
    p.line(b);
    return p;
}

Path Path::polygon(std::span<const Point> points) {
    Path p;
    p.addPolygon(points);
    return p;
}

}  // namespace quelm
