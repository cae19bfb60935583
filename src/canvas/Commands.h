#pragma once

#include <memory>
#include <vector>

#include "canvas/Flatten.h"
#include "canvas/Painter.h"
#include "canvas/RenderTarget.h"

namespace quelm::detail {

// Draws are recorded per target and run when something needs the pixels (a layer ending, a read,
// a blur of the backdrop, the frame's encode). Running them band by band keeps each band of the
// canvas in cache while every draw crossing it paints, and lets the bands run on all threads; within
// a band the draws run in order, so the result is the same as drawing one by one.
struct Command {
    enum class Kind : std::uint8_t { rect, polygons, coverage } kind = Kind::rect;
    Blend blend = Blend::sourceOver;
    float coverageScale = 1;
    IntRect area;                           // pixels it may touch
    int clip = -1;                          // into CommandList::clips; -1: unclipped
    int shader = -1;                        // into CommandList::shaders; -1: the solid colour below
    std::array<float, 4> solid{};
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // rect
    int contourBegin = 0, contourEnd = 0;   // into CommandList::ends (polygons)
    // Coverage: one float a pixel over `placed` (rows of placed.width()).
    IntRect placed;
    const float* coverage = nullptr;

    // Member by member: GCC zeroes a defaulted one as a block with `rep stos`, slow at this size.
    Command(Kind k, IntRect a, int c) : kind(k), area(a), clip(c) {}
};

struct CommandList {
    std::vector<Command> commands;
    std::vector<Point> points;  // polygon vertices, pixel coordinates
    std::vector<int> ends;      // contour ends (absolute indices into points)
    std::vector<Shader> shaders;
    // The draws' clips, a run of draws under the same clip sharing one entry: a clip is shared, not
    // copied, per draw.
    std::vector<std::shared_ptr<const Clip>> clips;
    // Whatever the draws read that must live until they run (glyph masks, layer pixels).
    std::vector<std::shared_ptr<const void>> owners;
    long long work = 0;         // an estimate of the recorded draws' cost (see Commands.cpp)
    std::vector<int> bandStart, bandCommands;  // flush-time binning of the draws by band

    void clear();
};

// Records a fill of closed contours (pixel coordinates) or of an axis-aligned pixel rectangle.
// A rectangle's shader may read pixels that `owner` keeps alive until the draw runs.
void recordPolygons(Target& t, const std::shared_ptr<const Clip>& clip, const Polylines& poly, const Shader& shader,
                    Blend blend = Blend::sourceOver, float coverageScale = 1);
void recordRect(Target& t, const std::shared_ptr<const Clip>& clip, double x0, double y0, double x1, double y1,
                const Shader& shader, std::shared_ptr<const void> owner = nullptr);
void recordSolidRect(Target& t, const std::shared_ptr<const Clip>& clip, double x0, double y0, double x1, double y1,
                     const std::array<float, 4>& premultipliedColor);

// Records a fill through a coverage mask (one float a pixel, rows of placed.width()) over `placed`,
// kept alive by `owner`.
void recordCoverage(Target& t, const std::shared_ptr<const Clip>& clip, IntRect placed, const float* coverage,
                    std::shared_ptr<const void> owner, const Shader& shader);

// Runs everything recorded for the target.
void flush(Target& t);

}  // namespace quelm::detail
