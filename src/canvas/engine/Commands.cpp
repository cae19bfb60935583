#include "canvas/engine/Commands.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>

#include "canvas/engine/Fill.h"
#include "canvas/engine/Layers.h"
#include "canvas/engine/simd/Cpu.h"
#include "canvas/engine/simd/NarrowRect.h"
#include "canvas/engine/simd/SolidRun.h"
#include "canvas/engine/simd/Vectors.h"
#include "canvas/ThreadPool.h"
#include "canvas/engine/ThreadScratch.h"

namespace quelm::detail {

namespace {

// Every pixel of `rows` set to one premultiplied colour.
void fillRows(PixelBuffer& buf, IntRect rows, const std::array<float, 4>& c) {
    for (int y = rows.y0; y < rows.y1; ++y) {
        float* d = buf.at(rows.x0, y);
        if (c[0] == 0 && c[1] == 0 && c[2] == 0 && c[3] == 0) {
            std::memset(d, 0, sizeof(float) * 4 * std::size_t(rows.width()));
            continue;
        }
        paintSolidRun(d, rows.width(), Px::load(c.data()), 1, true);
    }
}

// Rows per band: a band of a 1920-pixel-wide canvas is then about 1 MB of pixels.
constexpr int kBandRows = 32;
// Below this much work the recorded draws run on the calling thread: waking the pool costs more
// than it saves. Work counts pixels, plus a fixed cost a draw (set-up, edges, spans).
constexpr long long kParallelWork = 160 * 1024;
constexpr long long kPolygonCost = 256;
constexpr long long kRectCost = 32;
// What a surface's flush may take on the threads it runs on: 4 ms for every 1024×768 pixels, at most
// half a frame at 60 Hz. A frame needs no more than this to be ready in time for the display, and a
// flush spread wider than it needs costs more CPU for the same pixels: the threads contend for
// memory and wait for each other at every step.
constexpr double kFlushBudgetMs = 4;
constexpr double kFlushBudgetPixels = 1024 * 768;
constexpr double kMostFlushBudgetMs = 8;

double flushBudgetMs(const IntRect& pixels) {
    return std::clamp(kFlushBudgetMs * double(pixels.area()) / kFlushBudgetPixels, kFlushBudgetMs, kMostFlushBudgetMs);
}
// A flush this many times its budget takes more threads at once: the frame it is in may be late.
constexpr double kFarOverBudget = 1.5;
// Flushes timed on one count of threads before one fewer is tried.
constexpr int kFlushesBeforeFewer = 4;
// Beyond this many recorded draws, or this many floats of waiting layers, run them so the lists
// and the memory they hold stay small.
constexpr std::size_t kMaxCommands = 16384;
constexpr long long kMaxHeldFloats = 64ll << 20;
// Draws of at most this many rows and columns ask for their pixels this many draws ahead.
constexpr int kPrefetchRows = 16, kPrefetchColumns = 64;
constexpr std::size_t kPrefetchAhead = 4;

long long workOf(Command::Kind kind, IntRect area) {
    return area.area() + (kind == Command::Kind::rect ? kRectCost : kPolygonCost);
}

// The rows of an unclipped solid rectangle: the edge columns at the row's coverage times their own,
// the columns between at the row's.
struct SolidRectRows {
    Px s;
    bool opaque;
    AxisCover cols;
    std::ptrdiff_t first, full, last;  // offsets from a row's first pixel (of the area)
    int n;                             // fully covered columns

    SolidRectRows(const Command& c, IntRect area)
        : s(Px::load(c.solid.data())),
          opaque(c.solid[3] >= 1),
          cols(c.x0, c.x1, area.x0, area.x1),
          first((cols.first - area.x0) * 4),
          full((cols.full0 - area.x0) * 4),
          last((cols.last - area.x0) * 4),
          n(cols.full1 - cols.full0) {}

    [[gnu::always_inline]] void paint(float* row, float cy) const {
        if (cols.hasFirst) paintSolidRun(row + first, 1, s, cy * cols.firstCover, opaque);
        paintSolidRun(row + full, n, s, cy, opaque);
        if (cols.hasLast) paintSolidRun(row + last, 1, s, cy * cols.lastCover, opaque);
    }
};

// Small rectangles (stars, particles, the pixels of a sprite) are drawn by the thousand: with AVX2
// they have painters of their own (NarrowRect.h); other processors paint row runs, as wide
// rectangles do. By width; none without AVX2.
const NarrowPainter* narrowPainters() {
    static const NarrowPainter* const chosen = simd::useAvx2() ? narrowRectPaintersAvx2() : nullptr;
    return chosen;
}

// An unclipped solid rectangle blended straight into the pixels: a partly covered first row, the
// fully covered rows (whose colours stay put from row to row) and a partly covered last row.
void solidRect(Target& t, const Command& c, IntRect area) {
    // Pixels are addressed from locals: the pixel stores may alias anything, the buffer's fields too.
    const std::ptrdiff_t stride = std::ptrdiff_t(t.buffer.rect.width()) * 4;
    float* row = t.buffer.at(area.x0, area.y0);
    if (area.width() <= kNarrowRectColumns) {
        if (const NarrowPainter* narrow = narrowPainters()) {
            narrow[area.width()](row, stride, c, area);
            return;
        }
    }
    const SolidRectRows paint(c, area);
    const AxisCover rows(c.y0, c.y1, area.y0, area.y1);
    int y = area.y0;
    if (rows.hasFirst) {
        paint.paint(row, rows.firstCover);
        ++y;
        row += stride;
    }
    for (; y < rows.full1; ++y, row += stride) paint.paint(row, 1.f);
    if (rows.hasLast) paint.paint(row, rows.lastCover);
}

// Asks for the pixels of a small draw a few draws before it runs: one after another, small draws
// spread over the canvas would each wait for memory at the start of every row. Inlined: GCC takes a
// function of nothing but prefetches for one without effects and drops its calls.
[[gnu::always_inline]] inline void prefetchPixels(const PixelBuffer& b, IntRect r) {
    if (r.height() > kPrefetchRows || r.width() > kPrefetchColumns || !b.rect.contains(r)) return;
    const float* row = b.at(r.x0, r.y0);
    const std::ptrdiff_t stride = std::ptrdiff_t(b.rect.width()) * 4, last = std::ptrdiff_t(r.width() - 1) * 4;
    for (int y = r.y0; y < r.y1; ++y, row += stride) {
        for (std::ptrdiff_t x = 0; x < last; x += 16) __builtin_prefetch(row + x, 1);  // a cache line each
        __builtin_prefetch(row + last, 1);
    }
}

// An unclipped solid rectangle blended source-over: the commonest draw, painted straight away.
[[gnu::always_inline]] inline bool plainSolidRect(const Command& c) {
    return c.kind == Command::Kind::rect && c.shader < 0 && c.clip < 0 && c.blend == Blend::sourceOver;
}

void runOther(Target& t, const CommandList& list, const Command& c, IntRect rows) {
    const IntRect area = c.area.intersected(rows);
    if (area.empty()) return;
    const Clip* clip = c.clip < 0 ? nullptr : list.clips[std::size_t(c.clip)].get();
    if (c.kind == Command::Kind::composite) {
        runComposite(t, *list.composites[std::size_t(c.composite)], clip, area);
        return;
    }
    Shader solid;
    const Shader* shader = &solid;
    if (c.shader >= 0) {
        shader = &list.shaders[std::size_t(c.shader)];
    } else {
        solid.kind = Shader::Kind::solid;
        solid.solid = c.solid;
    }
    Painter painter(t, clip, *shader, c.blend, c.coverageScale);
    if (c.kind == Command::Kind::rect) {
        rectSpans(nullptr, c.x0, c.y0, c.x1, c.y1, area, painter);
        return;
    }
    if (c.kind == Command::Kind::coverage) {
        const int stride = c.placed.width();
        for (int y = area.y0; y < area.y1; ++y)
            painter.span(y, area.x0, area.width(),
                         c.coverage + std::size_t(y - c.placed.y0) * stride + (area.x0 - c.placed.x0), 1);
        return;
    }
    Rasterizer& r = Rasterizer::local();
    r.begin(area, c.monotone);
    const bool within = c.within && area == c.area;
    for (int ci = c.contourBegin; ci < c.contourEnd; ++ci) {
        const int b = ci == 0 ? 0 : list.ends[std::size_t(ci - 1)], e = list.ends[std::size_t(ci)];
        const auto contour = std::span(list.points).subspan(std::size_t(b), std::size_t(e - b));
        if (within) {
            r.addContourWithin(contour);
        } else {
            r.addContour(contour);
        }
    }
    r.sweep(painter);
}

// Draws one recorded draw within `rows`; plain solid rectangles skip the general set-up.
[[gnu::always_inline]] inline void run(Target& t, const CommandList& list, const Command& c, IntRect rows) {
    if (plainSolidRect(c)) {
        const IntRect area = c.area.intersected(rows).intersected(t.buffer.rect);
        if (!area.empty()) solidRect(t, c, area);
        return;
    }
    runOther(t, list, c, rows);
}

// Runs `count` draws in order within `rows` (commandAt(k) is the k-th), asking for the pixels of
// small ones a few draws early. With `firstOverClear` the rows hold nothing yet, and the first draw, a
// composite that allows it (compositeOverClear), paints them as if they were clear.
template <class CommandAt>
void runInOrder(Target& t, const CommandList& list, IntRect rows, std::size_t count, CommandAt commandAt,
                bool firstOverClear = false) {
    std::size_t k = 0;
    if (firstOverClear) {
        runComposite(t, *list.composites[std::size_t(commandAt(0).composite)], nullptr, rows, true);
        k = 1;
    }
    for (; k < count; ++k) {
        if (k + kPrefetchAhead < count) prefetchPixels(t.buffer, commandAt(k + kPrefetchAhead).area.intersected(rows));
        run(t, list, commandAt(k), rows);
    }
}

[[gnu::always_inline]] inline int clipIndex(CommandList& list, const std::shared_ptr<const Clip>& clip) {
    if (!clip) return -1;
    if (list.clips.empty() || list.clips.back() != clip) list.clips.push_back(clip);
    return int(list.clips.size()) - 1;
}

// A new draw over `area` (not empty) at the end of the target's list, after running the list if it
// has grown long. Inlined: passed to a call, the area went through memory in pieces and stalled.
[[gnu::always_inline]] inline Command& append(Target& t, Command::Kind kind, IntRect area,
                                              const std::shared_ptr<const Clip>& clip) {
    assert(!area.empty() && t.buffer.rect.united(t.dirty).contains(area));
    if (!t.commands) t.commands = std::make_unique<CommandList>();
    if (t.commands->commands.size() >= kMaxCommands) flush(t);
    CommandList& list = *t.commands;
    list.work += workOf(kind, area);
    return list.commands.emplace_back(kind, area, clipIndex(list, clip));
}

void storeShader(CommandList& list, const Shader& shader, Command& c) {
    if (shader.kind == Shader::Kind::solid) {
        c.solid = shader.solid;
        return;
    }
    list.shaders.push_back(shader);
    c.shader = int(list.shaders.size()) - 1;
}

// Where a draw over the pixel bounds `r` lands: within the clip, the target's limit and its pixels.
[[gnu::always_inline]] inline IntRect drawArea(Target& t, const Clip* clip, IntRect r) {
    return t.prepare(r.intersected(drawBounds(t, clip)));
}

// A rectangle draw at the end of the list, or none where it covers no pixel that can be drawn.
[[gnu::always_inline]] inline Command* rectCommand(Target& t, const std::shared_ptr<const Clip>& clip, double x0,
                                                   double y0, double x1, double y1) {
    if (!(x1 > x0 && y1 > y0)) return nullptr;
    const IntRect area = drawArea(t, clip.get(), roundOut(x0, y0, x1, y1));
    if (area.empty()) return nullptr;
    Command& c = append(t, Command::Kind::rect, area, clip);
    c.x0 = x0;
    c.y0 = y0;
    c.x1 = x1;
    c.y1 = y1;
    return &c;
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
    clips.clear();
    owners.clear();
    work = 0;
}

namespace {

// The rows of `area` that a fill of `poly` (nonzero winding) covers whole from its left edge to its
// right, as [y0, y1); y0 == y1 where none is known. It is the longest run of rows that no edge
// crosses within the width and that holds no vertex, where the winding is nonzero: every edge
// there lies left of the area (counted as a vertical edge on its left side) or right of it and
// crosses each row whole, so each pixel's coverage is exactly 1 (a ground across the view, below
// its crest). Such rows are the colour alone, whatever was under them.
std::pair<int, int> wholeRows(const Polylines& poly, IntRect area) {
    if (!std::all_of(poly.points.begin(), poly.points.end(),
                     [](Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }))
        return {0, 0};
    auto eachEdge = [&poly](auto f) {  // every edge of the closed contours: f(from, to)
        int begin = 0;
        for (const int end : poly.ends) {
            for (int i = begin; i < end; ++i)
                f(poly.points[std::size_t(i)], poly.points[std::size_t(i + 1 < end ? i + 1 : begin)]);
            begin = end;
        }
    };
    const double left = area.x0, right = area.x1;
    std::vector<std::pair<int, int>> blocked;  // rows [first, last) that may not be whole
    auto row = [&](double y) { return int(std::clamp(y, double(area.y0) - 1, double(area.y1) + 1)); };
    auto block = [&](double ya, double yb) { blocked.emplace_back(row(std::floor(ya)), row(std::ceil(yb))); };
    eachEdge([&](Point p, Point q) {
        if (p.y != std::floor(p.y)) block(p.y, p.y);
        if (std::max(p.x, q.x) > left && std::min(p.x, q.x) < right) block(std::min(p.y, q.y), std::max(p.y, q.y));
    });
    std::sort(blocked.begin(), blocked.end());
    int best0 = 0, best1 = 0, from = area.y0;
    auto consider = [&](int to) {
        if (to - from > best1 - best0) best0 = from, best1 = to;
    };
    for (const auto& [a, b] : blocked) {
        if (a >= area.y1) break;
        consider(std::min(a, area.y1));
        from = std::max(from, b);
    }
    if (from < area.y1) consider(area.y1);
    if (best0 >= best1) return {0, 0};
    // The winding at the run's middle, across a row that only edges beside the area cross.
    const double y = 0.5 * (best0 + best1);
    int winding = 0;
    eachEdge([&](Point p, Point q) {
        if ((p.y <= y) != (q.y <= y) && std::max(p.x, q.x) <= left) winding += q.y > p.y ? 1 : -1;
    });
    return winding != 0 ? std::pair{best0, best1} : std::pair{0, 0};
}

}  // namespace

void recordPolygons(Target& t, const std::shared_ptr<const Clip>& clip, const Polylines& poly, const Shader& shader,
                    Blend blend, float coverageScale) {
    double x0, y0, x1, y1;
    if (!shader.valid || !poly.bounds(x0, y0, x1, y1)) return;
    const IntRect bounds = roundOut(x0, y0, x1, y1);
    const IntRect area = drawArea(t, clip.get(), bounds);
    if (area.empty()) return;
    Command& c = append(t, Command::Kind::polygons, area, clip);
    CommandList& list = *t.commands;
    c.within = area == bounds;
    c.blend = blend;
    c.coverageScale = coverageScale;
    storeShader(list, shader, c);
    c.contourBegin = int(list.ends.size());
    const int base = int(list.points.size());
    list.points.insert(list.points.end(), poly.points.begin(), poly.points.end());
    for (int e : poly.ends) list.ends.push_back(base + e);
    c.contourEnd = int(list.ends.size());
    c.monotone = poly.ends.size() == 1 && isMonotoneContour(poly.points);
    // Only what can hide a band's whole width: an opaque colour laid plainly, across the target.
    if (c.shader < 0 && c.solid[3] >= 1 && blend == Blend::sourceOver && coverageScale == 1 && !clip &&
        area.x0 == t.buffer.rect.x0 && area.x1 == t.buffer.rect.x1) {
        const auto [y0, y1] = wholeRows(poly, area);
        c.x0 = area.x0;
        c.x1 = area.x1;
        c.y0 = y0;
        c.y1 = y1;
    }
}

void recordRect(Target& t, const std::shared_ptr<const Clip>& clip, double x0, double y0, double x1, double y1,
                const Shader& shader) {
    if (!shader.valid) return;
    if (shader.kind == Shader::Kind::solid) {
        recordSolidRect(t, clip, x0, y0, x1, y1, shader.solid);
        return;
    }
    if (Command* c = rectCommand(t, clip, x0, y0, x1, y1)) storeShader(*t.commands, shader, *c);
}

void recordSolidRect(Target& t, const std::shared_ptr<const Clip>& clip, double x0, double y0, double x1, double y1,
                     const std::array<float, 4>& color) {
    if (Command* c = rectCommand(t, clip, x0, y0, x1, y1)) c->solid = color;
}

void recordCoverage(Target& t, const std::shared_ptr<const Clip>& clip, IntRect placed, const float* coverage,
                    std::shared_ptr<const void> owner, const Shader& shader) {
    if (!shader.valid || !coverage) return;
    const IntRect area = drawArea(t, clip.get(), placed);
    if (area.empty()) return;
    Command& c = append(t, Command::Kind::coverage, area, clip);
    c.placed = placed;
    c.coverage = coverage;
    storeShader(*t.commands, shader, c);
    if (owner) t.commands->owners.push_back(std::move(owner));
}

void recordComposite(Target& t, const std::shared_ptr<const Clip>& clip, std::unique_ptr<LayerComposite> composite,
                     IntRect area) {
    Command& c = append(t, Command::Kind::composite, area, clip);
    c.composite = int(t.commands->composites.size());
    t.commands->composites.push_back(std::move(composite));
}

void holdForComposite(Target& t, long long floats) {
    if (!t.commands) return;
    t.commands->heldFloats += floats;
    if (t.commands->heldFloats >= kMaxHeldFloats) flush(t);
}

namespace {

// Whether `c` is a composite that paints all of `rows` as if they were clear, so that they need not
// be cleared first: a band whose first draw is a large glow is then written once, not twice.
bool compositeOverClear(const CommandList& list, const Command& c, IntRect rows) {
    return c.kind == Command::Kind::composite && c.clip < 0 && c.area.intersected(rows) == rows &&
           paintsOverClear(*list.composites[std::size_t(c.composite)], nullptr);
}

// The rows of `rows` that `c` paints whole, opaquely and without reading them (none: an empty
// rectangle): an unclipped rectangle across all of them in an opaque colour or gradient covers the
// rows it holds whole; its first and last rows may be only partly covered. With `polygons`, also an
// opaque fill over the rows it is known to cover whole (wholeRows), which a band it starts then
// paints as its colour alone (flush).
IntRect rowsReplaced(const CommandList& list, const Command& c, IntRect rows, bool polygons = false) {
    if (polygons && c.kind == Command::Kind::polygons && c.y0 < c.y1) {
        if (!(c.x0 <= rows.x0 && c.x1 >= rows.x1)) return {};
        const IntRect r{rows.x0, std::max(rows.y0, int(c.y0)), rows.x1, std::min(rows.y1, int(c.y1))};
        return r.y0 < r.y1 ? r : IntRect{};
    }
    if (c.kind != Command::Kind::rect || c.clip >= 0 || c.blend != Blend::sourceOver || !(c.coverageScale >= 1))
        return {};
    if (!(c.x0 <= rows.x0 && c.x1 >= rows.x1 && c.y0 < rows.y1 && c.y1 > rows.y0)) return {};  // NaN: none
    if (c.shader < 0) {
        if (!(c.solid[3] >= 1 && rows.width() > kNarrowRectColumns)) return {};
    } else {
        const Shader& s = list.shaders[std::size_t(c.shader)];
        if (!(s.kind == Shader::Kind::linear && s.opaqueLut)) return {};
    }
    const int y0 = std::max(rows.y0, int(std::ceil(std::max(c.y0, double(rows.y0)))));
    const int y1 = std::min(rows.y1, int(std::floor(std::min(c.y1, double(rows.y1)))));
    return y0 < y1 ? IntRect{rows.x0, y0, rows.x1, y1} : IntRect{};
}

// Whether `c` paints every pixel of `rows` opaquely without reading them, so nothing under it shows.
bool replacesRows(const CommandList& list, const Command& c, IntRect rows) {
    return rowsReplaced(list, c, rows, true) == rows;
}

}  // namespace

void runRecorded(const CommandList& list, Target& into, IntRect rect) {
    for (const Command& c : list.commands) run(into, list, c, rect);
}

namespace {

// A surface's flush on the pool's threads: on as few as end it within its budget. After a flush
// over the budget it takes as many more as would have ended that one in time (were it shared
// evenly); one fewer once its recent flushes would end in time even so, with room to spare. So it
// settles on the fewest that keep its frames in time, measured rather than predicted, and follows
// a frame that grows at once.
class PacedFlush {
public:
    explicit PacedFlush(Target& t)
        : t_(t), pool_(!t.isLayer && t.pool && t.pool->threadCount() > 1 ? t.pool : nullptr) {
        if (!pool_) return;
        // Left as set afterwards: waking the workers beyond the limit for every flush would cost more
        // than the little work between flushes (a host's own passes) gains from them.
        if (t.flushThreads > 0) pool_->limitThreads(t.flushThreads);
        threads_ = pool_->activeThreads();
        start_ = std::chrono::steady_clock::now();
    }
    ~PacedFlush() {
        if (!pool_ || !banded_) return;  // a small flush tells nothing of a frame's work
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
        if (threads_ != t_.flushThreads) t_.flushesTimed = 0;  // a new count: its own average
        const int timedBefore = t_.flushesTimed++;
        t_.flushMs = timedBefore > 0 ? 0.75 * t_.flushMs + 0.25 * ms : ms;
        const double budget = flushBudgetMs(t_.buffer.rect) * t_.frameShare;
        // On a resting frame settled on its count, one flush a little over budget is more often the
        // machine than the frame (another process had the core): more threads answer only two in a row,
        // by the smaller of the two, or one far over. A new scene or a crossfade answers at once.
        const bool settled = t_.frameShare == 1 && timedBefore >= kFlushesBeforeFewer;
        const double over = settled ? std::min(ms, t_.lastFlushMs) : ms;
        t_.lastFlushMs = ms;
        int wanted = threads_;
        if (over > budget || ms > kFarOverBudget * budget) {
            wanted = int(std::ceil(threads_ * std::max(over, budget * 1.01) / budget));
        } else if (threads_ > 1 && t_.flushesTimed >= kFlushesBeforeFewer &&
                   t_.flushMs * threads_ / (threads_ - 1) < 0.8 * budget) {
            wanted = threads_ - 1;
        }
        t_.flushThreads = std::clamp(wanted, 1, pool_->threadCount());
    }
    PacedFlush(const PacedFlush&) = delete;
    PacedFlush& operator=(const PacedFlush&) = delete;

    void ranInBands() { banded_ = true; }

private:
    Target& t_;
    ThreadPool* pool_;
    int threads_ = 1;
    bool banded_ = false;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace

void flush(Target& t, const RowsFinish& finish, bool keepPixels) {
    const bool recorded = t.commands && !t.commands->commands.empty();
    if (!recorded && !t.pendingFill && !finish) return;
    PacedFlush paced(t);
    if (!t.commands) t.commands = std::make_unique<CommandList>();
    CommandList& list = *t.commands;
    resolveLayers(t);
    // What the pixels start as: a fresh layer's clear, or the colour a surface was cleared to.
    std::optional<std::array<float, 4>> fill = t.back(true) ? std::array<float, 4>{} : t.pendingFill;
    t.pendingFill.reset();
    const IntRect all = t.buffer.rect;
    const bool clearFill = fill && std::all_of(fill->begin(), fill->end(), [](float v) { return v == 0; });
    // Runs the draws crossing `rows` (commandAt(k), k < count) over what the pixels start as, then
    // `finish`. Whatever lies under a draw that paints all of the rows opaquely is hidden: they start
    // from the last such draw, neither filled nor drawn before it.
    auto runRows = [&](Target& into, IntRect rows, std::size_t count, auto commandAt) {
        std::size_t start = count;
        while (start > 0 && !replacesRows(list, commandAt(start - 1), rows)) --start;
        const bool replaced = start > 0;
        if (replaced) --start;
        const bool overClear = !replaced && clearFill && count > 0 && compositeOverClear(list, commandAt(0), rows);
        if (fill && !replaced && !overClear) {
            // Not the rows the first draws paint whole, one after another (a band across bands of a
            // background): nothing before them reads what they cover.
            IntRect whole;
            for (std::size_t k = 0; k < count; ++k) {
                const IntRect r = rowsReplaced(list, commandAt(k), rows);
                if (r.empty() || (!whole.empty() && (r.y0 > whole.y1 || r.y1 < whole.y0))) break;
                whole = whole.empty() ? r : whole.united(r);
            }
            if (whole.empty()) {
                fillRows(into.buffer, rows, *fill);
            } else {
                fillRows(into.buffer, {rows.x0, rows.y0, rows.x1, whole.y0}, *fill);
                fillRows(into.buffer, {rows.x0, whole.y1, rows.x1, rows.y1}, *fill);
            }
        }
        if (replaced && commandAt(start).kind == Command::Kind::polygons) {
            // A fill that covers these rows whole is its colour there, edge to edge.
            fillRows(into.buffer, rows, commandAt(start).solid);
            ++start;
        }
        runInOrder(
            into, list, rows, count - start, [&](std::size_t k) -> const Command& { return commandAt(start + k); },
            overClear);
        if (finish) finish(rows, into.buffer.at(rows.x0, rows.y0));
    };
    const long long work = list.work + ((fill ? 1 : 0) + (finish ? 1 : 0)) * all.area();
    if (t.alive && !all.empty()) {
        // In bands even on one thread: each band's draws then run while its pixels are in cache.
        if (!t.pool || work < kParallelWork) {
            runRows(t, all, list.commands.size(), [&](std::size_t k) -> const Command& { return list.commands[k]; });
        } else {
            paced.ranInBands();
            // Bin the draws by band (in order), so a band visits only the draws that cross it.
            const int bands = (all.height() + kBandRows - 1) / kBandRows;
            auto bandOf = [&](int y) { return std::clamp((y - all.y0) / kBandRows, 0, bands - 1); };
            list.bandStart.assign(std::size_t(bands) + 1, 0);
            for (const Command& c : list.commands)
                for (int b = bandOf(c.area.y0); b <= bandOf(c.area.y1 - 1); ++b) ++list.bandStart[std::size_t(b) + 1];
            for (int b = 0; b < bands; ++b) list.bandStart[std::size_t(b) + 1] += list.bandStart[std::size_t(b)];
            list.bandCommands.resize(std::size_t(list.bandStart.back()));
            std::vector<int> cursor(list.bandStart.begin(), list.bandStart.end() - 1);
            for (int i = 0; i < int(list.commands.size()); ++i) {
                const Command& c = list.commands[std::size_t(i)];
                for (int b = bandOf(c.area.y0); b <= bandOf(c.area.y1 - 1); ++b) {
                    assert(cursor[std::size_t(b)] < list.bandStart[std::size_t(b) + 1]);
                    list.bandCommands[std::size_t(cursor[std::size_t(b)]++)] = i;
                }
            }
            const bool scratch = finish && !keepPixels;
            t.pool->parallelFor(bands, [&](int b0, int b1) {
                // A scratch band is one buffer a thread, used again band after band: it stays in cache.
                static thread_local ThreadScratch<PixelStore> scratchSlot;
                PixelStore& scratchPixels = scratchSlot.get();
                Target band;
                if (scratch) band.buffer.data = std::move(scratchPixels);
                for (int b = b0; b < b1; ++b) {
                    const IntRect rows{all.x0, all.y0 + b * kBandRows, all.x1,
                                       std::min(all.y1, all.y0 + (b + 1) * kBandRows)};
                    assert(!rows.empty() && all.contains(rows));
                    if (scratch) {
                        band.buffer.rect = rows;
                        const std::size_t floats = std::size_t(rows.area()) * 4;
                        if (band.buffer.data.size() < floats) band.buffer.data.resize(floats);
                    }
                    const int* first = list.bandCommands.data() + list.bandStart[std::size_t(b)];
                    runRows(scratch ? band : t, rows,
                            std::size_t(list.bandStart[std::size_t(b) + 1] - list.bandStart[std::size_t(b)]),
                            [&](std::size_t k) -> const Command& { return list.commands[std::size_t(first[k])]; });
                }
                if (scratch) {
                    scratchPixels = std::move(band.buffer.data);
                    band.buffer.rect = {};
                }
            });
        }
    }
    list.clear();
}

}  // namespace quelm::detail
