/*
 * Records draws into the target's command list and runs them into its pixels later. Each record
 * function cuts the draw to the target's drawing bounds and passes it through `t.prepare`. It
 * keeps a solid colour inline or appends other shaders to the list, appends polygon points with
 * rebased contour ends, and pushes the command with its estimated cost. `flush` resolves waiting
 * layers first, then sets the starting fill. It runs every command on the calling thread, or in
 * 32-row bands over the pool when the work is large, each band running its commands in recorded
 * order. The list is then cleared.
 */
#include "canvas/Commands.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "canvas/Fill.h"
#include "canvas/Layers.h"
#include "canvas/Simd.h"
#include "canvas/ThreadPool.h"

namespace quelm::detail {

namespace {

// Every pixel of `rows` set to one premultiplied colour.
void fillRows(PixelBuffer& buf, IntRect rows, const std::array<float, 4>& c) {
    for (int y = rows.y0; y < rows.y1; ++y) {
        float* d = buf.at(rows.x0, y);
        // An all-zero colour, as a fresh layer starts, is cleared with one memset a row instead of
        // a copy a pixel.
        if (c[0] == 0 && c[1] == 0 && c[2] == 0 && c[3] == 0) {
            std::memset(d, 0, sizeof(float) * 4 * std::size_t(rows.width()));
            continue;
        }
        for (int x = 0; x < rows.width(); ++x) std::copy(c.begin(), c.end(), d + std::size_t(x) * 4);
    }
}

// Rows per band: a band of a 1920-pixel-wide canvas is then about 1 MB of pixels.
constexpr int kBandRows = 32;
// Below this much work the recorded draws run on the calling thread: waking the pool costs more
// than it saves. Work counts pixels, plus a fixed cost a draw (set-up, edges, spans).
constexpr long long kParallelWork = 160 * 1024;
// Fixed per-draw costs that `push` adds to the area: a 10×10 rectangle counts 100 + 32 = 132, the
// same area as polygons 100 + 256 = 356.
constexpr long long kPolygonCost = 256;
constexpr long long kRectCost = 32;
// Beyond this many recorded draws, or this many floats of waiting layers, run them so the lists
// and the memory they hold stay small.
constexpr std::size_t kMaxCommands = 16384;
// 64 << 20 floats, i.e. 256 MB at four bytes a float.
constexpr long long kMaxHeldFloats = 64ll << 20;

// An unclipped solid rectangle: coverage per row is the vertical coverage times the horizontal
// coverage of the edge columns, blended straight into the pixels.
void solidRect(Target& t, const Command& c, IntRect area) {
    // The colour is premultiplied, so only alpha decides whether a fully covered pixel can be
    // overwritten.
    const Px s = Px::load(c.solid.data());
    const bool opaque = c.solid[3] >= 1;
    // Column coverage once (only the edge columns are partial), then row by row.
    const int w = area.width();
    // Edges far outside the area only matter as "beyond it": keep them in integer range.
    const double x0 = std::max(c.x0, area.x0 - 1.0), x1 = std::min(c.x1, area.x1 + 1.0);
    // xl is the first column the rectangle touches and xr − 1 the last: edges 2.25 and 5.5 give xl
    // = 2, xr = 6. When both are one column, the ternaries below apply `left`.
    const int xl = int(std::floor(x0)), xr = int(std::ceil(x1));
    const float left = Clip::axisCoverage(x0, x1, xl), right = Clip::axisCoverage(x0, x1, xr - 1);
    for (int y = area.y0; y < area.y1; ++y) {
        const float cy = Clip::axisCoverage(c.y0, c.y1, y);
        float* d = t.buffer.at(area.x0, y);
        // Needs w > 2 so the row has inside columns worth storing. Partial edge columns still
        // blend over.
        if (opaque && cy >= 1 && w > 2) {
            // Opaque full rows: the inside columns are plain stores.
            for (int x = area.x0; x < area.x1; ++x, d += 4) {
                const float k = x == xl ? left : x == xr - 1 ? right : 1.f;
                if (k >= 1) {
                    s.store(d);
                } else {
                    over(d, s * Px::splat(k));
                }
            }
            continue;
        }
        for (int x = area.x0; x < area.x1; ++x, d += 4) {
            // Rows with partial vertical coverage, or a translucent colour, blend every pixel
            // scaled by row times column coverage.
            const float k = cy * (x == xl ? left : x == xr - 1 ? right : 1.f);
            over(d, s * Px::splat(k));
        }
    }
}

// Runs one command limited to `rows`, the band being painted, dispatching on its kind.
void run(Target& t, const CommandList& list, const Command& c, IntRect rows) {
    IntRect area = c.area.intersected(rows);
    if (area.empty()) return;
    if (c.kind == Command::Kind::composite) {
        runComposite(t, *list.composites[std::size_t(c.composite)], c, area);
        return;
    }
    // Only unclipped, solid, source-over rectangles take `solidRect`. It writes through
    // `buffer.at` without bounds checks, hence the cut to the buffer's rectangle.
    if (c.kind == Command::Kind::rect && c.shader < 0 && !c.clip && c.blend == Blend::sourceOver) {
        area = area.intersected(t.buffer.rect);
        if (!area.empty()) solidRect(t, c, area);
        return;
    }
    // A solid colour stored inline becomes a shader on the stack, so the painter sees one form.
    Shader solid;
    const Shader* shader = &solid;
    if (c.shader >= 0) {
        shader = &list.shaders[std::size_t(c.shader)];
    } else {
        solid.kind = Shader::Kind::solid;
        solid.solid = c.solid;
    }
    Painter painter(t, c.clip.get(), *shader, c.blend, c.coverageScale);
    if (c.kind == Command::Kind::rect) {
        rectSpans(nullptr, c.x0, c.y0, c.x1, c.y1, area, painter);
        return;
    }
    if (c.kind == Command::Kind::coverage) {
        // The mask keeps its full `placed` layout: with placed.x0 = 10 and area.x0 = 12, a row is
        // read from offset 2 onward.
        const int stride = c.placed.width();
        for (int y = area.y0; y < area.y1; ++y)
            painter.span(y, area.x0, area.width(),
                         c.coverage + std::size_t(y - c.placed.y0) * stride + (area.x0 - c.placed.x0), 1);
        return;
    }
    Rasterizer& r = Rasterizer::local();
    r.begin(area);
    for (int ci = c.contourBegin; ci < c.contourEnd; ++ci) {
        // Points are appended in record order, so the end of the previous contour, even one from
        // an earlier command, is this contour's start.
        const int b = ci == 0 ? 0 : list.ends[std::size_t(ci - 1)], e = list.ends[std::size_t(ci)];
        if (e - b < 2) continue;
        // Starting from the last point closes the contour with its final edge.
        Point prev = list.points[std::size_t(e - 1)];
        for (int i = b; i < e; ++i) {
            const Point p = list.points[std::size_t(i)];
            // Edges wholly above or wholly below the band cannot cover it and are skipped; every
            // other edge is added.
            if (!((prev.y < area.y0 && p.y < area.y0) || (prev.y > area.y1 && p.y > area.y1)))
                r.addLine(prev.x, prev.y, p.x, p.y);
            prev = p;
        }
    }
    r.sweep(painter);
}

// Adds the draw's area plus its fixed cost to the work estimate. Reaching kMaxCommands flushes at
// once.
void push(Target& t, Command&& c) {
    if (!t.commands) t.commands = std::make_unique<CommandList>();
    t.commands->work += c.area.area() + (c.kind == Command::Kind::rect ? kRectCost : kPolygonCost);
    t.commands->commands.push_back(std::move(c));
    if (t.commands->commands.size() >= kMaxCommands) flush(t);
}

// Solid shaders return -1 with the colour copied into the command; others are appended and their
// index returned.
int storeShader(Target& t, const Shader& shader, Command& c) {
    if (shader.kind == Shader::Kind::solid) {
        c.solid = shader.solid;
        return -1;
    }
    if (!t.commands) t.commands = std::make_unique<CommandList>();
    t.commands->shaders.push_back(shader);
    return int(t.commands->shaders.size()) - 1;
}

}  // namespace

CommandList::CommandList() = default;
CommandList::~CommandList() = default;

void CommandList::clear() {
    composites.clear();
    heldFloats = 0;
    commands.clear();
    points.clear();
    ends.clear();
    shaders.clear();
    work = 0;
}

void recordPolygons(Target& t, std::shared_ptr<const Clip> clip, const Polylines& poly, const Shader& shader,
                    Blend blend, float coverageScale) {
    double x0, y0, x1, y1;
    // An invalid shader or contours without bounds record nothing.
    if (!shader.valid || !poly.bounds(x0, y0, x1, y1)) return;
    const IntRect area = t.prepare(roundOut(x0, y0, x1, y1).intersected(drawBounds(t, clip.get())));
    if (area.empty()) return;
    if (!t.commands) t.commands = std::make_unique<CommandList>();
    CommandList& list = *t.commands;
    Command c;
    c.kind = Command::Kind::polygons;
    c.blend = blend;
    c.coverageScale = coverageScale;
    c.area = area;
    c.clip = std::move(clip);
    c.shader = storeShader(t, shader, c);
    // Contour ends are stored absolute: with 100 points already listed, poly ends {4, 9} become
    // 104 and 109.
    c.contourBegin = int(list.ends.size());
    const int base = int(list.points.size());
    list.points.insert(list.points.end(), poly.points.begin(), poly.points.end());
    for (int e : poly.ends) list.ends.push_back(base + e);
    c.contourEnd = int(list.ends.size());
    push(t, std::move(c));
}

namespace {

// The command for an axis-aligned rectangle, or none when it covers nothing that can be drawn.
std::optional<Command> rectCommand(Target& t, std::shared_ptr<const Clip>& clip, double x0, double y0, double x1,
                                   double y1) {
    // Also rejects NaN edges, since every comparison with NaN is false.
    if (!(x1 > x0 && y1 > y0)) return std::nullopt;
    const IntRect area = t.prepare(roundOut(x0, y0, x1, y1).intersected(drawBounds(t, clip.get())));
    if (area.empty()) return std::nullopt;
    Command c;
    c.kind = Command::Kind::rect;
    c.area = area;
    c.x0 = x0;
    c.y0 = y0;
    c.x1 = x1;
    c.y1 = y1;
    c.clip = std::move(clip);
    return c;
}

}  // namespace

void recordRect(Target& t, std::shared_ptr<const Clip> clip, double x0, double y0, double x1, double y1,
                const Shader& shader) {
    if (!shader.valid) return;
    // Solid colours go through `recordSolidRect`, so the command keeps shader -1 and can reach the
    // `solidRect` path when unclipped.
    if (shader.kind == Shader::Kind::solid) {
        recordSolidRect(t, std::move(clip), x0, y0, x1, y1, shader.solid);
        return;
    }
    std::optional<Command> c = rectCommand(t, clip, x0, y0, x1, y1);
    if (!c) return;
    c->shader = storeShader(t, shader, *c);
    push(t, std::move(*c));
}

void recordSolidRect(Target& t, std::shared_ptr<const Clip> clip, double x0, double y0, double x1, double y1,
                     const std::array<float, 4>& color) {
    std::optional<Command> c = rectCommand(t, clip, x0, y0, x1, y1);
    if (!c) return;
    c->solid = color;
    push(t, std::move(*c));
}

void recordCoverage(Target& t, std::shared_ptr<const Clip> clip, IntRect placed, const float* coverage,
                    std::shared_ptr<const void> owner, const Shader& shader) {
    if (!shader.valid || !coverage) return;
    // `placed` is kept apart from `area` so `run` can index the mask even where the area is cut.
    const IntRect area = t.prepare(placed.intersected(drawBounds(t, clip.get())));
    if (area.empty()) return;
    Command c;
    c.kind = Command::Kind::coverage;
    c.area = area;
    c.placed = placed;
    c.coverage = coverage;
    c.owner = std::move(owner);
    c.clip = std::move(clip);
    c.shader = storeShader(t, shader, c);
    push(t, std::move(c));
}

void recordComposite(Target& t, std::shared_ptr<const Clip> clip, std::unique_ptr<LayerComposite> composite,
                     IntRect area) {
    // The caller gives the area; it is not cut or prepared here.
    if (!t.commands) t.commands = std::make_unique<CommandList>();
    Command c;
    c.kind = Command::Kind::composite;
    c.area = area;
    c.clip = std::move(clip);
    c.composite = int(t.commands->composites.size());
    t.commands->composites.push_back(std::move(composite));
    push(t, std::move(c));
}

// Counts pixel memory waiting in composites and flushes once it reaches kMaxHeldFloats. Nothing is
// counted before a list exists.
void holdForComposite(Target& t, long long floats) {
    if (!t.commands) return;
    t.commands->heldFloats += floats;
    if (t.commands->heldFloats >= kMaxHeldFloats) flush(t);
}

// Runs a list into another target, limited to `rect`, leaving the list as it is.
void runRecorded(const CommandList& list, Target& into, IntRect rect) {
    for (const Command& c : list.commands) run(into, list, c, rect);
}

void flush(Target& t, const RowsFinish& finish) {
    const bool recorded = t.commands && !t.commands->commands.empty();
    // Returns early only when there are no draws, no pending fill and no finish callback to call.
    if (!recorded && !t.pendingFill && !finish) return;
    if (!t.commands) t.commands = std::make_unique<CommandList>();
    CommandList& list = *t.commands;
    // Composites need their layers drawn and combined before any command reads them.
    resolveLayers(t);
    // What the pixels start as: a fresh layer's clear, or the colour a surface was cleared to.
    std::optional<std::array<float, 4>> fill = t.back(true) ? std::array<float, 4>{} : t.pendingFill;
    t.pendingFill.reset();
    const IntRect all = t.buffer.rect;
    auto runRows = [&](IntRect rows, auto&& commands) {
        if (fill) fillRows(t.buffer, rows, *fill);
        commands();
        if (finish) finish(rows);
    };
    // A fill and a finish pass each touch the whole canvas, so each adds its area to the work.
    const long long work = list.work + ((fill ? 1 : 0) + (finish ? 1 : 0)) * all.area();
    if (t.alive && !all.empty()) {
        if (!t.pool || t.pool->threadCount() == 1 || work < kParallelWork) {
            runRows(all, [&] {
                for (const Command& c : list.commands) run(t, list, c, all);
            });
        } else {
            // Bin the draws by band (in order), so a band visits only the draws that cross it.
            const int bands = (all.height() + kBandRows - 1) / kBandRows;
            // Clamped so command rows beyond the buffer fall into the edge bands.
            auto bandOf = [&](int y) { return std::clamp((y - all.y0) / kBandRows, 0, bands - 1); };
            list.bandStart.assign(std::size_t(bands) + 1, 0);
            // Counting sort: each band's count goes into `bandStart[b + 1]`, and the prefix sum
            // below turns the counts into start offsets.
            for (const Command& c : list.commands)
                for (int b = bandOf(c.area.y0); b <= bandOf(c.area.y1 - 1); ++b) ++list.bandStart[std::size_t(b) + 1];
            for (int b = 0; b < bands; ++b) list.bandStart[std::size_t(b) + 1] += list.bandStart[std::size_t(b)];
            list.bandCommands.resize(std::size_t(list.bandStart.back()));
            std::vector<int> cursor(list.bandStart.begin(), list.bandStart.end() - 1);
            // Commands are visited in record order, so each band's list keeps that order and the
            // result matches a serial run.
            for (int i = 0; i < int(list.commands.size()); ++i) {
                const Command& c = list.commands[std::size_t(i)];
                for (int b = bandOf(c.area.y0); b <= bandOf(c.area.y1 - 1); ++b)
                    list.bandCommands[std::size_t(cursor[std::size_t(b)]++)] = i;
            }
            // Each band fills, draws and finishes only its own rows, so bands on different threads
            // never write the same pixels.
            t.pool->parallelFor(bands, [&](int b0, int b1) {
                for (int b = b0; b < b1; ++b) {
                    const IntRect rows{all.x0, all.y0 + b * kBandRows, all.x1, std::min(all.y1, all.y0 + (b + 1) * kBandRows)};
                    runRows(rows, [&] {
                        for (int k = list.bandStart[std::size_t(b)]; k < list.bandStart[std::size_t(b) + 1]; ++k)
                            run(t, list, list.commands[std::size_t(list.bandCommands[std::size_t(k)])], rows);
                    });
                }
            });
        }
    }
    // Cleared even when the target is not alive or has no pixels, so those draws are dropped.
    list.clear();
}

}  // namespace quelm::detail
