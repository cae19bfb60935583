#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "canvas/engine/Flatten.h"
#include "canvas/engine/Painter.h"
#include "canvas/engine/RenderTarget.h"

namespace quelm::detail {

// Draws are recorded per target and run when something needs the pixels (a layer ending, a read,
// a blur of the backdrop, the frame's encode). Running them band by band keeps each band of the
// canvas in cache while every draw crossing it paints, and lets the bands run on all threads; within
// a band the draws run in order, so the result is the same as drawing one by one.
struct Command {
    enum class Kind : std::uint8_t { rect, polygons, coverage, composite } kind = Kind::rect;
    Blend blend = Blend::sourceOver;
    bool within = false;    // polygons: every point lies within `area` (nothing cut it)
    bool monotone = false;  // polygons: one contour, down and up once round (isMonotoneContour)
    float coverageScale = 1;
    IntRect area;     // pixels it may touch
    int clip = -1;    // into CommandList::clips; -1: unclipped
    int shader = -1;  // into CommandList::shaders; -1: the solid colour below
    std::array<float, 4> solid{};
    // rect: its edges. polygons: a rectangle it covers whole, the full width of `area` (see
    // wholeRows in Commands.cpp); empty where none is known.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int contourBegin = 0, contourEnd = 0;   // into CommandList::ends (polygons)
    // Coverage: one float a pixel over `placed` (rows of placed.width()).
    IntRect placed;
    const float* coverage = nullptr;
    int composite = -1;  // into CommandList::composites

    // Member by member: GCC zeroes a defaulted one as a block with `rep stos`, slow at this size.
    Command(Kind k, IntRect a, int c) : kind(k), area(a), clip(c) {}
};

struct LayerComposite;

struct CommandList {
    CommandList();
    ~CommandList();
    std::vector<Command> commands;
    std::vector<Point> points;  // polygon vertices, pixel coordinates
    std::vector<int> ends;      // contour ends (absolute indices into points)
    std::vector<Shader> shaders;
    // The draws' clips, a run of draws under the same clip sharing one entry: a clip is shared, not
    // copied, per draw.
    std::vector<std::shared_ptr<const Clip>> clips;
    // Whatever the draws read that must live until they run (glyph masks, layer pixels).
    std::vector<std::shared_ptr<const void>> owners;
    long long work = 0;                        // an estimate of the recorded draws' cost (see Commands.cpp)
    std::vector<int> bandStart, bandCommands;  // flush-time binning of the draws by band
    std::vector<std::unique_ptr<LayerComposite>> composites;  // layers to draw and composite (see Layers.h)
    long long heldFloats = 0;                                 // pixels the waiting layers will need

    void clear();
};

// Records a fill of closed contours (pixel coordinates) or of an axis-aligned pixel rectangle.
void recordPolygons(Target& t, const std::shared_ptr<const Clip>& clip, const Polylines& poly, const Shader& shader,
                    Blend blend = Blend::sourceOver, float coverageScale = 1);
void recordRect(Target& t, const std::shared_ptr<const Clip>& clip, double x0, double y0, double x1, double y1,
                const Shader& shader);
void recordSolidRect(Target& t, const std::shared_ptr<const Clip>& clip, double x0, double y0, double x1, double y1,
                     const std::array<float, 4>& premultipliedColor);

// Records a fill through a coverage mask (one float a pixel, rows of placed.width()) over `placed`,
// kept alive by `owner`.
void recordCoverage(Target& t, const std::shared_ptr<const Clip>& clip, IntRect placed, const float* coverage,
                    std::shared_ptr<const void> owner, const Shader& shader);

// Records the composite of layers over `area` (pixels of the target), in order with the other draws.
void recordComposite(Target& t, const std::shared_ptr<const Clip>& clip, std::unique_ptr<LayerComposite> composite,
                     IntRect area);
// Counts pixels that waiting layers will need, and runs everything recorded once too many wait.
void holdForComposite(Target& t, long long floats);

// Runs the draws recorded in `list` over `rect` of `into`, whose buffer holds that rectangle (one
// piece of a sparse layer). Layers among them must have been resolved.
void runRecorded(const CommandList& list, Target& into, IntRect rect);

// Runs everything recorded for the target, layers first, and then `finish` over each band of rows
// just drawn, while it is still in cache (the final pass of a frame, say): finish(rows, the rows'
// first pixel). Without `keepPixels`, where the bands run on the pool, each is drawn in a scratch
// band of its thread's instead of the target's own pixels: nothing reads them after `finish`, so
// the frame's pixels need not go out to memory and back.
using RowsFinish = std::function<void(IntRect rows, float* pixels)>;
void flush(Target& t, const RowsFinish& finish = {}, bool keepPixels = true);

}  // namespace quelm::detail
