#pragma once

#include <vector>

#include "canvas/Path.h"
#include "canvas/StrokeStyle.h"
#include "canvas/Transform.h"

namespace quelm::detail {

// Polylines: contour i spans points [ends[i-1], ends[i]); `closed[i]` tells whether it was closed.
struct Polylines {
    std::vector<Point> points;
    std::vector<int> ends;
    std::vector<bool> closed;

    void clear() {
        points.clear();
        ends.clear();
        closed.clear();
    }
    void endContour(bool isClosed) {
        const int start = ends.empty() ? 0 : ends.back();
        if (int(points.size()) == start) return;
        ends.push_back(int(points.size()));
        closed.push_back(isClosed);
    }
    int begin(std::size_t i) const { return i == 0 ? 0 : ends[i - 1]; }
    // The bounding box of all points as (x0, y0, x1, y1); false when there are none.
    bool bounds(double& x0, double& y0, double& x1, double& y1) const;
};

// Flattens the path mapped by `m` with curves within `tolerance` of the true curve. Returns false
// (and leaves nothing) if any point is not finite.
bool flatten(const Path& path, const Transform& m, double tolerance, Polylines& out);

// The outline of a stroke of the polylines (in the same coordinates), as closed contours to fill
// with the non-zero rule. `arcTolerance` bounds the error of round joins and caps.
void strokeOutline(const Polylines& lines, const StrokeStyle& style, double arcTolerance, Polylines& out);

// Splits polylines into the "on" pieces of a dash pattern (open contours).
void applyDash(const Polylines& lines, const std::vector<double>& dash, double phase, Polylines& out);

}  // namespace quelm::detail
