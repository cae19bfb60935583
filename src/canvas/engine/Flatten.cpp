/*
 * Turns paths into polylines and polylines into stroke outlines and dash pieces, all written
 * through Polylines, whose endContour drops empty contours. flatten maps each point through the
 * transform and cuts curves into a number of chords set by their second difference and the
 * tolerance, moving the inner chord points outwards so the polygon keeps the curve's area.
 * strokeOutline runs a Stroker over each contour: it builds offset points on the left and right of
 * every vertex, adds joins and caps, and emits closed contours meant for the non-zero rule.
 * applyDash walks each contour's length, cutting it where the pattern switches between on and off.
 */
#include "canvas/engine/Flatten.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quelm::detail {

namespace {

// Upper bound on chords per curve, whatever the tolerance.
constexpr int kMaxCurveSegments = 1024;

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(Point a, double s) { return {a.x * s, a.y * s}; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
double length(Point a) { return std::sqrt(dot(a, a)); }
Point perp(Point d) { return {-d.y, d.x}; }
bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// A chord cuts inside a convex curve, losing about 2/3 of its sagitta along its length. Moving each
// inner vertex outwards by b''⊥·dt²/12 (two thirds of the sagitta) makes the chords straddle the
// curve, so the polygon keeps the curve's area and small curved shapes keep their weight.
Point areaKeepingOffset(Point d1, Point d2, double dt) {
    // Below this the tangent is too short to give a direction, so the point is left where it is.
    const double speed2 = dot(d1, d1);
    if (!(speed2 > 1e-18)) return {0, 0};
    // The part of the second derivative across the tangent: d2 minus its projection onto d1.
    const Point perpPart = d2 - d1 * (dot(d2, d1) / speed2);
    return perpPart * (-dt * dt / 12);  // b''⊥ points inwards, towards the centre of curvature
}

int segmentsFor(double secondDifference, double factor, double tolerance) {
    const double n = std::ceil(std::sqrt(factor * secondDifference / tolerance));
    if (!(n >= 1)) return 1;
    return int(std::min<double>(n, kMaxCurveSegments));
}

}  // namespace

// The extremes are kept in locals and written out only once, after the loop.
bool Polylines::bounds(double& x0, double& y0, double& x1, double& y1) const {
    if (points.empty()) return false;
    // In locals: the outputs could alias the points, which would keep them in memory each step.
    double lx = points[0].x, hx = lx, ly = points[0].y, hy = ly;
    for (const Point& p : points) {
        lx = std::min(lx, p.x);
        hx = std::max(hx, p.x);
        ly = std::min(ly, p.y);
        hy = std::max(hy, p.y);
    }
    x0 = lx;
    y0 = ly;
    x1 = hx;
    y1 = hy;
    return true;
}

// pi moves through the path's points by verb: one for move and line, two for quad, three for
// cubic.
bool flatten(const Path& path, const Transform& m, double tolerance, Polylines& out) {
    out.clear();
    const auto verbs = path.verbs();
    const auto pts = path.points();
    // Floored so that segmentsFor never divides by zero.
    tolerance = std::max(tolerance, 1e-6);
    std::size_t pi = 0;
    Point cur{};
    for (Path::Verb v : verbs) {
        switch (v) {
            case Path::Verb::move: {
                // A move ends the contour in progress as open; only a close verb marks one closed.
                out.endContour(false);
                cur = m.apply(pts[pi++]);
                // The comma expression clears `out` and then returns false, so a failure leaves
                // nothing behind.
                if (!finite(cur)) return out.clear(), false;
                out.points.push_back(cur);
                break;
            }
            case Path::Verb::line: {
                cur = m.apply(pts[pi++]);
                if (!finite(cur)) return out.clear(), false;
                out.points.push_back(cur);
                break;
            }
            case Path::Verb::quad: {
                const Point c = m.apply(pts[pi]), to = m.apply(pts[pi + 1]);
                pi += 2;
                if (!finite(c) || !finite(to)) return out.clear(), false;
                // cur − 2c + to is the quad's second difference, and its second derivative is
                // twice that, constant along the curve.
                const int n = segmentsFor(length(cur - c * 2 + to), 0.25, tolerance);
                const Point d2 = (cur - c * 2 + to) * 2;
                // The start point is already in `out`, so i runs from 1; the last point gets no
                // offset and lands exactly on `to`, where the next verb carries on.
                for (int i = 1; i <= n; ++i) {
                    const double t = double(i) / n, u = 1 - t;
                    Point q = cur * (u * u) + c * (2 * u * t) + to * (t * t);
                    // The quad's derivative at t.
                    if (i < n) q = q + areaKeepingOffset((c - cur) * (2 * u) + (to - c) * (2 * t), d2, 1.0 / n);
                    out.points.push_back(q);
                }
                cur = to;
                break;
            }
            case Path::Verb::cubic: {
                const Point c1 = m.apply(pts[pi]), c2 = m.apply(pts[pi + 1]), to = m.apply(pts[pi + 2]);
                pi += 3;
                if (!finite(c1) || !finite(c2) || !finite(to)) return out.clear(), false;
                // The larger of the cubic's two second differences bounds its bend along the whole
                // curve.
                const double dd = std::max(length(cur - c1 * 2 + c2), length(c1 - c2 * 2 + to));
                const int n = segmentsFor(dd, 0.75, tolerance);
                const Point a0 = cur - c1 * 2 + c2, a1 = c1 - c2 * 2 + to;
                for (int i = 1; i <= n; ++i) {
                    const double t = double(i) / n, u = 1 - t;
                    Point q = cur * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + to * (t * t * t);
                    if (i < n) {
                        const Point d1 = (c1 - cur) * (3 * u * u) + (c2 - c1) * (6 * u * t) + (to - c2) * (3 * t * t);
                        // The cubic's second derivative, 6·(a0·u + a1·t), moving linearly from one
                        // difference to the other.
                        q = q + areaKeepingOffset(d1, (a0 * u + a1 * t) * 6, 1.0 / n);
                    }
                    out.points.push_back(q);
                }
                cur = to;
                break;
            }
            case Path::Verb::close: out.endContour(true); break;
        }
    }
    // Whatever is left in progress ends as an open contour.
    out.endContour(false);
    return true;
}

namespace {

class Stroker {
public:
    // The stroker writes every outline straight into `out`; pts_, left_ and right_ are reused from
    // one contour to the next.
    Stroker(const StrokeStyle& style, double arcTolerance, Polylines& out)
        : out_(out),
          hw_(style.width / 2),
          cap_(style.cap),
          join_(style.join),
          miterLimit_(std::isfinite(style.miterLimit) ? std::max(1.0, style.miterLimit) : 10) {
        const double tol = std::clamp(arcTolerance, 1e-6, hw_);
        // Angle per arc chord whose sagitta hw·(1 − cos(θ/2)) equals tol: hw = 2 and tol = 0.25
        // give 2·acos(0.875) ≈ 1.01 rad. tol is clamped to hw so the acos argument is at least 0.
        arcStep_ = 2 * std::acos(1 - tol / hw_);
        if (!(arcStep_ > 0.01)) arcStep_ = 0.01;
    }

    void contour(const Point* p, int count, bool closed) {
        pts_.assign(p, p + count);
        // Drop repeated points: they have no direction.
        const double eps = hw_ * 1e-6 + 1e-12;
        pts_.erase(
            std::unique(pts_.begin(), pts_.end(),
                        [&](Point a, Point b) { return std::abs(a.x - b.x) <= eps && std::abs(a.y - b.y) <= eps; }),
            pts_.end());
        // A closed contour whose last point repeats its first loses the repeat, or the closing
        // segment would have no direction.
        if (closed && pts_.size() > 1 && length(pts_.front() - pts_.back()) <= eps) pts_.pop_back();
        const int n = int(pts_.size());
        if (n == 0) return;
        if (n == 1) return dot_(pts_[0]);
        // A closed contour of two points becomes an open out-and-back line, its end cap round the
        // far point and its start cap round the near one.
        if (closed && n == 2) closed = false, pts_.push_back(pts_[0]);
        closed ? closedContour() : openContour();
    }

private:
    Point dir(int i) const {  // unit direction of segment i -> i + 1 (cyclic)
        const Point d = pts_[(i + 1) % pts_.size()] - pts_[i];
        return d * (1 / length(d));
    }
    double len(int i) const { return length(pts_[(i + 1) % pts_.size()] - pts_[i]); }

    // Pushes only the inner points (n − 1 of them); the caller pushes both ends.
    void arc(Point c, Point from, double sweep, std::vector<Point>& dst) {
        const int n = std::max(1, int(std::ceil(std::abs(sweep) / arcStep_)));
        const double a0 = std::atan2(from.y - c.y, from.x - c.x);
        for (int i = 1; i < n; ++i) {
            const double a = a0 + sweep * i / n;
            dst.push_back({c.x + hw_ * std::cos(a), c.y + hw_ * std::sin(a)});
        }
    }

    // The offset points around vertex p between directions da and db on one side (+1 left, -1 right).
    void join(Point p, Point da, Point db, double lenA, double lenB, double side, std::vector<Point>& dst) {
        const Point a = p + perp(da) * (side * hw_), b = p + perp(db) * (side * hw_);
        const double cr = cross(da, db), dt = dot(da, db);
        // Going straight on: both offsets meet at one point.
        if (std::abs(cr) < 1e-9 && dt > 0) {
            dst.push_back(a);
            return;
        }
        if (side * cr > 1e-9) {
            // Inner side: where the two offset edges cross, if that lies along both segments;
            // otherwise (short segments, sharp turns) pivot through the vertex. The crossing keeps
            // the outline free of overlaps along its edge, which would otherwise count twice in the
            // edge's antialiased pixels.
            const double back = hw_ * std::abs(cr) / (1 + dt);
            if (1 + dt > 1e-9 && back <= std::min(lenA, lenB)) {
                dst.push_back(p + (perp(da) + perp(db)) * (side * hw_ / (1 + dt)));
            } else {
                dst.push_back(a);
                dst.push_back(p);
                dst.push_back(b);
            }
            return;
        }
        dst.push_back(a);
        switch (join_) {
            case LineJoin::miter: {
                // 1/sqrt((1 + dt)/2) is the miter length over hw, 1/cos(θ/2); a right angle gives
                // 1.414. Past the limit the join falls back to a bevel, with only a and b pushed.
                if (1 + dt > 1e-12 && 1 / std::sqrt((1 + dt) / 2) <= miterLimit_)
                    dst.push_back(p + (perp(da) + perp(db)) * (side * hw_ / (1 + dt)));
                break;
            }
            case LineJoin::round: {
                const double sweep =
                    std::abs(cr) < 1e-9 ? -side * std::numbers::pi : std::atan2(cross(a - p, b - p), dot(a - p, b - p));
                arc(p, a, sweep, dst);
                break;
            }
            case LineJoin::bevel: break;
        }
        dst.push_back(b);
    }

    // From p + perp(d)·hw around the end of the line to p − perp(d)·hw.
    void cap(Point p, Point d, std::vector<Point>& dst) {
        // Butt pushes only l and r. Square pushes them moved hw along d. Round sweeps −π from l,
        // through p + d·hw, to r.
        const Point l = p + perp(d) * hw_, r = p - perp(d) * hw_;
        dst.push_back(l);
        if (cap_ == LineCap::square) {
            dst.push_back(l + d * hw_);
            dst.push_back(r + d * hw_);
        } else if (cap_ == LineCap::round) {
            arc(p, l, -std::numbers::pi, dst);
        }
        dst.push_back(r);
    }

    // A lone point: nothing for butt, an axis-aligned square of side 2·hw for square, and
    // otherwise a circle of at least 8 points.
    void dot_(Point p) {
        if (cap_ == LineCap::butt) return;
        if (cap_ == LineCap::square) {
            for (Point q : {Point{-1, -1}, Point{1, -1}, Point{1, 1}, Point{-1, 1}}) out_.points.push_back(p + q * hw_);
        } else {
            const int n = std::max(8, int(std::ceil(2 * std::numbers::pi / arcStep_)));
            for (int i = 0; i < n; ++i) {
                const double a = 2 * std::numbers::pi * i / n;
                out_.points.push_back({p.x + hw_ * std::cos(a), p.y + hw_ * std::sin(a)});
            }
        }
        out_.endContour(true);
    }

    // One loop: start of the left side, left joins going forwards, end cap, right joins going
    // backwards, then the start cap facing backwards. Only vertices 1 to n − 2 get joins.
    void openContour() {
        const int n = int(pts_.size());
        left_.clear();
        right_.clear();
        for (int j = 1; j < n - 1; ++j) {
            const Point da = dir(j - 1), db = dir(j);
            join(pts_[j], da, db, len(j - 1), len(j), 1, left_);
            join(pts_[j], da, db, len(j - 1), len(j), -1, right_);
        }
        const Point d0 = dir(0), dn = dir(n - 2);
        out_.points.push_back(pts_[0] + perp(d0) * hw_);
        out_.points.insert(out_.points.end(), left_.begin(), left_.end());
        cap(pts_[n - 1], dn, out_.points);
        out_.points.insert(out_.points.end(), right_.rbegin(), right_.rend());
        cap(pts_[0], d0 * -1, out_.points);
        out_.endContour(true);
    }

    // Every vertex is joined. The left side becomes one contour and the right side, reversed,
    // another, so the two are wound opposite ways and non-zero filling leaves the band between
    // them.
    void closedContour() {
        const int n = int(pts_.size());
        left_.clear();
        right_.clear();
        for (int j = 0; j < n; ++j) {
            const Point da = dir((j + n - 1) % n), db = dir(j);
            join(pts_[j], da, db, len((j + n - 1) % n), len(j), 1, left_);
            join(pts_[j], da, db, len((j + n - 1) % n), len(j), -1, right_);
        }
        out_.points.insert(out_.points.end(), left_.begin(), left_.end());
        out_.endContour(true);
        out_.points.insert(out_.points.end(), right_.rbegin(), right_.rend());
        out_.endContour(true);
    }

    Polylines& out_;
    double hw_;
    LineCap cap_;
    LineJoin join_;
    double miterLimit_;
    double arcStep_ = 0.5;
    std::vector<Point> pts_, left_, right_;
};

}  // namespace

void strokeOutline(const Polylines& lines, const StrokeStyle& style, double arcTolerance, Polylines& out) {
    out.clear();
    // A width that is zero, negative, NaN or infinite draws nothing, leaving `out` empty.
    if (!(style.width > 0) || !std::isfinite(style.width)) return;
    Stroker stroker(style, arcTolerance, out);
    for (std::size_t i = 0; i < lines.ends.size(); ++i) {
        const int b = lines.begin(i), e = lines.ends[i];
        stroker.contour(lines.points.data() + b, e - b, lines.closed[i]);
    }
}

void applyDash(const Polylines& lines, const std::vector<double>& dash, double phase, Polylines& out) {
    out.clear();
    double total = 0;
    bool valid = !dash.empty();
    for (double d : dash) {
        if (!(d >= 0) || !std::isfinite(d)) valid = false;
        total += d;
    }
    // An empty pattern, any negative or non-finite entry, or an all-zero pattern leaves the lines
    // undashed, copied whole.
    if (!valid || !(total > 0)) {
        out = lines;
        return;
    }
    // An odd list is walked twice so that on and off alternate: {2, 1, 4} becomes on 2, off 1, on
    // 4, off 2, on 1, off 4, a cycle of 14.
    const std::size_t count = dash.size() % 2 ? dash.size() * 2 : dash.size();  // odd lists repeat
    auto len = [&](std::size_t i) { return dash[i % dash.size()]; };
    const double cycle = dash.size() % 2 ? 2 * total : total;
    // Far too many dashes for the path (a tiny pattern on a long path) would cost without showing.
    constexpr double kMaxDashes = 200000;
    for (std::size_t c = 0; c < lines.ends.size(); ++c) {
        const int b = lines.begin(c), e = lines.ends[c];
        std::vector<Point> pts(lines.points.begin() + b, lines.points.begin() + e);
        // A closed contour repeats its first point so that its closing segment is dashed too.
        if (lines.closed[c] && pts.size() > 1) pts.push_back(pts.front());
        double pathLength = 0;
        for (std::size_t i = 1; i < pts.size(); ++i) pathLength += length(pts[i] - pts[i - 1]);
        // Length 1e6 with cycle 2 and count 2 would make 1e6 dashes, over the limit, so the
        // contour is copied undashed as an open line.
        if (pathLength / cycle * count > kMaxDashes) {
            out.points.insert(out.points.end(), pts.begin(), pts.end());
            out.endContour(false);
            continue;
        }
        // Where the pattern starts.
        double offset = std::isfinite(phase) ? std::fmod(phase, cycle) : 0;
        // Made non-negative: a phase of −1 with a cycle of 6 starts at 5.
        if (offset < 0) offset += cycle;
        std::size_t idx = 0;
        // Pattern {3} with offset 5: 5 ≥ 3, so the offset becomes 2 at entry 1 (off), leaving 1 of
        // that gap to run.
        while (offset >= len(idx) && len(idx) > 0) {
            offset -= len(idx);
            idx = (idx + 1) % count;
        }
        while (len(idx) == 0 && offset > 0) idx = (idx + 1) % count;
        double remaining = len(idx) - offset;
        // Even entries are on.
        bool on = idx % 2 == 0;
        if (on) out.points.push_back(pts.front());
        for (std::size_t i = 1; i < pts.size(); ++i) {
            Point a = pts[i - 1];
            const Point bpt = pts[i];
            double segLeft = length(bpt - a);
            // While the segment outlasts the current entry, cut it there: an on dash ends at the
            // cut, and an off gap's end starts the next dash with the cut.
            while (segLeft > remaining) {
                const Point cut = a + (bpt - a) * (remaining / segLeft);
                if (on) {
                    out.points.push_back(cut);
                    out.endContour(false);
                } else {
                    out.points.push_back(cut);
                }
                segLeft -= remaining;
                a = cut;
                on = !on;
                idx = (idx + 1) % count;
                remaining = len(idx);
                // A zero-length "on" dash still draws its caps (a dot).
                if (on && remaining == 0) {
                    out.points.push_back(a);
                    out.endContour(false);
                    on = false;
                    idx = (idx + 1) % count;
                    remaining = len(idx);
                    if (remaining > 0) continue;
                }
                if (!on) {
                    // Drop the point pushed for a gap start; nothing is drawn in a gap.
                }
            }
            // The rest of the segment uses up part of the current entry; inside a dash, the
            // segment's end joins it.
            remaining -= segLeft;
            if (on) out.points.push_back(bpt);
        }
        // A dash still open when the contour runs out ends there, open.
        if (on) out.endContour(false);
        // Clean any dangling gap points: endContour ignores empty contours, but gap starts pushed
        // above belong to the next "on" piece only when on; rebuild to be safe.
    }
}

}  // namespace quelm::detail
