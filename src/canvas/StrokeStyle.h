#pragma once

#include <vector>

namespace quelm {

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

// How a path is stroked. A width of 0 (or less, or not finite) draws nothing: a line thinned
// towards 0 fades out smoothly instead of jumping to a hairline. Widths below a pixel draw a
// one-pixel-wide line at proportionally lower coverage, so thin lines keep their weight.
struct StrokeStyle {
    double width = 1;
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    double miterLimit = 10;
    std::vector<double> dash;  // on, off, on, off... lengths in points; empty for a solid line
    double dashPhase = 0;
};

}  // namespace quelm
