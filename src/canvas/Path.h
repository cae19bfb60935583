#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "canvas/Transform.h"
#include "core/Geometry.h"

namespace quelm {

// A path: any number of subpaths made of lines and Bézier curves. Filled with the non-zero rule;
// an open subpath is closed implicitly when filled. A value type.
class Path {
public:
    enum class Verb : std::uint8_t { move, line, quad, cubic, close };

    // Not defaulted: GCC zeroes a defaulted one as a block with `rep stos`, slow at this size on
    // some processors, and scenes make thousands of paths a frame.
    Path() {}

    void move(Point p);  // starts a new subpath
    void line(Point p);  // a move on an empty path
    void quadCurve(Point to, Point control);
    void curve(Point to, Point control1, Point control2);  // cubic
    void closeSubpath();

    void addRect(Rect r);
    void addRoundedRect(Rect r, double cornerRadius);  // continuous (squircle-like) corners
    void addEllipse(Rect r);                           // the ellipse inscribed in r
    void addCircle(Rect r);                            // the largest circle centred in r
    // A circular arc. Angles in radians in canvas coordinates (y down); clockwise = false sweeps with
    // increasing angle, which looks clockwise on screen. Joined with a line to the current point if
    // there is one, otherwise it starts a new subpath.
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    // The same on an ellipse with radii rx and ry (half-ellipse rings, for instance).
    void addEllipticalArc(Point center, double rx, double ry, double startAngle, double endAngle, bool clockwise);
    void addLines(std::span<const Point> points);    // move to the first, line to the rest
    void addPolygon(std::span<const Point> points);  // addLines then close
    void addPath(const Path& other, const Transform& t = {});

    bool isEmpty() const { return verbs_.empty() && !lazy_; }
    Rect boundingRect() const;  // bounds of all points, control points included; empty rect if none
    bool hasCurrentPoint() const { return hasCurrent_; }
    Point currentPoint() const { return current_; }

    void reserve(std::size_t verbs, std::size_t points);
    void clear();

    // (By reference: a rectangle passed by value goes through the stack, and these run every draw.)
    static Path rect(const Rect& r);
    static Path roundedRect(Rect r, double cornerRadius);
    static Path ellipse(const Rect& r);
    static Path circle(Rect r);                     // the largest circle centred in r
    static Path disc(Point center, double radius);  // ellipse in (x-r, y-r, 2r, 2r)
    static Path line(Point a, Point b);
    static Path polygon(std::span<const Point> points);

    // Raw access for the rasterizer and the text engine: one verb per segment; move and line take
    // one point, quad two (control, end), cubic three (control1, control2, end), close none.
    std::span<const Verb> verbs() const {
        materialize();
        return verbs_;
    }
    std::span<const Point> points() const {
        materialize();
        return points_;
    }

    // Shape hints: a path that is exactly one axis-aligned rectangle or one ellipse lets the
    // renderer take a fast exact path.
    enum class Shape : std::uint8_t { general, rect, ellipse };
    Shape shape() const { return shape_; }
    Rect shapeRect() const { return shapeRect_; }

private:
    // A path of just one rectangle or ellipse, starting at `start`.
    Path(Shape shape, Rect r, Point start)
        : lazy_(true), current_(start), subpathStart_(start), shape_(shape), shapeRect_(r) {}
    void startIfNeeded();
    void markGeneral();
    // A path that is just one rectangle or ellipse keeps only its shape until someone asks for its
    // segments: scenes build thousands of those a frame and the renderer draws them from the shape.
    void materialize() const;

    mutable std::vector<Verb> verbs_;
    mutable std::vector<Point> points_;
    mutable bool lazy_ = false;
    Point current_{};
    Point subpathStart_{};
    bool hasCurrent_ = false;
    Shape shape_ = Shape::general;
    Rect shapeRect_{};
};

}  // namespace quelm
