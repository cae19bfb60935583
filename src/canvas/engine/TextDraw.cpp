// GraphicsContext's text: runs from the text engine, filled with the context's normal machinery.
// Upright text at ordinary sizes is drawn from cached coverage masks of whole runs (one per
// quarter-pixel phase); rotated, skewed or very large text fills the outline directly. Colour glyphs
// are pictures, averaged down to their size in pixels and composited in their own colours.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>

#include "canvas/engine/Commands.h"
#include "canvas/engine/Fill.h"
#include "canvas/GraphicsContext.h"
#include "canvas/engine/LruCache.h"
#include "canvas/engine/Painter.h"
#include "canvas/engine/Rasterizer.h"
#include "canvas/Text.h"
#include "canvas/engine/TextEngine.h"
#include "canvas/Surface.h"

namespace quelm {

using namespace detail;

namespace {

constexpr double kMaskTolerance = 0.05;                // pixels, as for any fill
constexpr double kMaxMaskPixelsPerEm = 96;             // larger text fills its outline each time
constexpr double kMaxMaskArea = 256.0 * 1024;          // pixels; so do very long runs
constexpr int kPhases = 4;                             // sub-pixel positions per axis
constexpr std::size_t kMaskCacheFloats = 4u << 20;     // 16 MB of coverage
constexpr std::size_t kPictureCachePixels = 1u << 20;  // 16 MB of scaled colour glyphs

bool drawableSize(double size) { return size > 0 && std::isfinite(size); }

// Plain values: a thread_local with a destructor could not be had on a thread where memory has run out.
thread_local TextLeftOutWhileUnavailable* tLeavingOut = nullptr;
thread_local std::uint64_t tLeftOut = 0;

// The run of a text as drawn and measured; null when it is left out.
std::shared_ptr<const TextRun> runOf(const Text& text) {
    if (tLeavingOut) return tLeavingOut->layOut(text);
    return TextEngine::shared().layout(text);
}

// The point of the run's box (in ems from the pen's start on the baseline) that the anchor names.
Point anchorPoint(const TextRun& run, Anchor anchor) {
    const double left = 0, mid = run.advance / 2, right = run.advance;
    const double top = -run.ascent, centre = (run.descent - run.ascent) / 2, bottom = run.descent;
    switch (anchor) {
        case Anchor::center: return {mid, centre};
        case Anchor::leading: return {left, centre};
        case Anchor::trailing: return {right, centre};
        case Anchor::top: return {mid, top};
        case Anchor::bottom: return {mid, bottom};
        case Anchor::topLeading: return {left, top};
        case Anchor::topTrailing: return {right, top};
        case Anchor::bottomLeading: return {left, bottom};
        case Anchor::bottomTrailing: return {right, bottom};
    }
    return {mid, centre};
}

// Coverage of a run at one size and sub-pixel phase, placed relative to the whole pixel that holds
// the run's origin.
struct RunMask {
    IntRect rect;
    std::vector<float> coverage;
};

class MaskWriter final : public SpanSink {
public:
    explicit MaskWriter(RunMask& mask) : mask_(mask) {}
    void span(int y, int x, int n, const float* cov, float c) override {
        float* row = mask_.coverage.data() + std::size_t(y - mask_.rect.y0) * mask_.rect.width() + (x - mask_.rect.x0);
        for (int i = 0; i < n; ++i) row[i] = cov ? cov[i] : c;
    }

private:
    RunMask& mask_;
};

struct MaskKey {
    std::uint64_t run;
    double pixelsPerEm;
    int phaseX;
    int phaseY;
    friend bool operator==(const MaskKey&, const MaskKey&) = default;
};

struct MaskKeyHash {
    std::size_t operator()(const MaskKey& k) const {
        std::size_t h = std::hash<std::uint64_t>{}(k.run);
        hashCombine(h, std::hash<double>{}(k.pixelsPerEm));
        hashCombine(h, std::size_t(k.phaseX * kPhases + k.phaseY));
        return h;
    }
};

// Recently drawn run masks, least recently used dropped first, bounded by their total size.
class MaskCache {
public:
    std::shared_ptr<const RunMask> get(const TextRun& run, double pixelsPerEm, int phaseX, int phaseY) {
        std::lock_guard lock(mutex_);
        const MaskKey key{run.id, pixelsPerEm, phaseX, phaseY};
        if (const auto* cached = masks_.find(key)) return *cached;
        auto mask = render(run, pixelsPerEm, phaseX, phaseY);
        masks_.insert(key, mask, mask->coverage.size() + 1);
        return mask;
    }

    static MaskCache& shared() {
        static MaskCache cache;
        return cache;
    }

private:
    static std::shared_ptr<RunMask> render(const TextRun& run, double pixelsPerEm, int phaseX, int phaseY) {
        auto mask = std::make_shared<RunMask>();
        const Transform m{pixelsPerEm, 0, 0, pixelsPerEm, double(phaseX) / kPhases, double(phaseY) / kPhases};
        Polylines& poly = scratchPolylines(0);
        double x0, y0, x1, y1;
        if (!flatten(run.outline, m, kMaskTolerance, poly) || !poly.bounds(x0, y0, x1, y1)) return mask;
        mask->rect = roundOut(x0, y0, x1, y1);
        mask->coverage.assign(std::size_t(mask->rect.area()), 0.f);
        MaskWriter writer(*mask);
        rasterize(nullptr, poly, mask->rect, writer);
        return mask;
    }

    std::mutex mutex_;
    LruCache<MaskKey, std::shared_ptr<const RunMask>, MaskKeyHash> masks_{kMaskCacheFloats};
};

// For each of `to` cells spread over `from`, the source cells it covers and how much of each.
struct Footprint {
    int first = 0;
    std::vector<float> weights;
};

std::vector<Footprint> footprints(int from, int to) {
    std::vector<Footprint> cells(static_cast<std::size_t>(to));
    const double step = double(from) / to;
    for (int i = 0; i < to; ++i) {
        const double a = i * step, b = (i + 1) * step;
        Footprint& cell = cells[static_cast<std::size_t>(i)];
        cell.first = int(std::floor(a));
        for (int j = cell.first; j < from && j < b; ++j) {
            cell.weights.push_back(float((std::min(b, j + 1.0) - std::max(a, double(j))) / step));
        }
    }
    return cells;
}

// A colour glyph's picture averaged down to `width` x `height` pixels (no larger than it is).
std::shared_ptr<Surface> scaledPicture(const ColorGlyph& glyph, int width, int height) {
    auto surface = std::make_shared<Surface>(width, height);
    const std::vector<Footprint> columns = footprints(glyph.width, width), rows = footprints(glyph.height, height);
    std::vector<float> row(std::size_t(width) * 4);
    float* out = surface->pixels();
    for (int y = 0; y < height; ++y) {
        std::fill(row.begin(), row.end(), 0.f);
        const Footprint& vertical = rows[std::size_t(y)];
        for (std::size_t dy = 0; dy < vertical.weights.size(); ++dy) {
            const std::uint8_t* source = glyph.rgba.data() + std::size_t(vertical.first + int(dy)) * glyph.width * 4;
            for (int x = 0; x < width; ++x) {
                const Footprint& horizontal = columns[std::size_t(x)];
                for (std::size_t dx = 0; dx < horizontal.weights.size(); ++dx) {
                    const std::uint8_t* p = source + std::size_t(horizontal.first + int(dx)) * 4;
                    const float w = vertical.weights[dy] * horizontal.weights[dx] / 255.f;
                    for (int c = 0; c < 4; ++c) row[std::size_t(x) * 4 + c] += p[c] * w;
                }
            }
        }
        std::copy(row.begin(), row.end(), out + std::size_t(y) * width * 4);
    }
    return surface;
}

struct PictureKey {
    std::uint64_t glyph;
    int width;
    int height;
    friend bool operator==(const PictureKey&, const PictureKey&) = default;
};

struct PictureKeyHash {
    std::size_t operator()(const PictureKey& k) const {
        std::size_t h = std::hash<std::uint64_t>{}(k.glyph);
        hashCombine(h, std::size_t(k.width) << 16 | std::size_t(k.height));
        return h;
    }
};

// Recently drawn colour glyphs at their sizes in pixels, bounded by their total size.
class PictureCache {
public:
    std::shared_ptr<const Surface> get(const ColorGlyph& glyph, int width, int height) {
        std::lock_guard lock(mutex_);
        const PictureKey key{glyph.id, width, height};
        if (const auto* cached = pictures_.find(key)) return *cached;
        auto picture = scaledPicture(glyph, width, height);
        pictures_.insert(key, picture, std::size_t(width) * height);
        return picture;
    }

    static PictureCache& shared() {
        static PictureCache cache;
        return cache;
    }

private:
    std::mutex mutex_;
    LruCache<PictureKey, std::shared_ptr<const Surface>, PictureKeyHash> pictures_{kPictureCachePixels};
};

// Pixels across one point of user space, whatever the transform.
double pixelsPerPoint(const Transform& pm) { return std::sqrt(std::abs(pm.a * pm.d - pm.b * pm.c)); }

// The run's colour glyphs, from the pen's start at `origin`, at the text's alpha.
void drawPictures(GraphicsContext& ctx, const TextRun& run, Point origin, double size, float alpha) {
    const double pixels = pixelsPerPoint(ctx.pixelTransform()) * size;
    if (!(pixels > 0) || !std::isfinite(pixels)) return;
    for (const GlyphPicture& picture : run.pictures) {
        const ColorGlyph& glyph = *picture.glyph;
        const Rect& f = picture.frame;
        const int width = std::clamp(int(std::lround(f.width * pixels)), 1, glyph.width);
        const int height = std::clamp(int(std::lround(f.height * pixels)), 1, glyph.height);
        const auto scaled = PictureCache::shared().get(glyph, width, height);
        ctx.drawSurface(*scaled, Rect{origin.x + f.x * size, origin.y + f.y * size, f.width * size, f.height * size},
                        alpha);
    }
}

}  // namespace

void GraphicsContext::draw(const Text& text, Point at, Anchor anchor) {
    const double size = text.font.size;
    if (!drawable() || text.string.empty() || !drawableSize(size) || !std::isfinite(at.x) || !std::isfinite(at.y))
        return;
    if (drawFiltered([&](GraphicsContext& c) { c.draw(text, at, anchor); })) return;
    const double op = effectiveOpacity();
    if (!(op > 0)) return;
    const auto run = runOf(text);
    if (!run || (run->outline.isEmpty() && run->pictures.empty())) return;
    const Point a = anchorPoint(*run, anchor);
    const Point origin{at.x - a.x * size, at.y - a.y * size};
    if (!run->pictures.empty()) drawPictures(*this, *run, origin, size, text.color.a);
    if (run->outline.isEmpty()) return;

    const Transform pm = pixelTransform();
    const double pixelsPerEm = pm.a * size;
    const Point o = pm.apply(origin);
    const bool upright = pm.b == 0 && pm.c == 0 && pm.a == pm.d;
    const double area = run->advance * (run->ascent + run->descent) * pixelsPerEm * pixelsPerEm;
    if (upright && pixelsPerEm > 0 && pixelsPerEm <= kMaxMaskPixelsPerEm && area <= kMaxMaskArea &&
        std::abs(o.x) < 1e8 && std::abs(o.y) < 1e8) {
        // Whole pixel and quarter-pixel phase of the run's origin.
        const double qx = std::round(o.x * kPhases), qy = std::round(o.y * kPhases);
        const int ix = int(std::floor(qx / kPhases)), iy = int(std::floor(qy / kPhases));
        const int phaseX = int(qx - double(ix) * kPhases), phaseY = int(qy - double(iy) * kPhases);
        const auto mask = MaskCache::shared().get(*run, pixelsPerEm, phaseX, phaseY);
        const IntRect placed{mask->rect.x0 + ix, mask->rect.y0 + iy, mask->rect.x1 + ix, mask->rect.y1 + iy};
        recordCoverage(*target_, pixelClip(), placed, mask->coverage.data(), mask,
                       Shader::make(Shading(text.color), pm, op));
        return;
    }
    GraphicsContext g(*this);
    g.translateBy(origin.x, origin.y);
    g.scaleBy(size, size);
    g.fill(run->outline, Shading(text.color));
}

Size GraphicsContext::measure(const Text& text) const {
    const double size = text.font.size;
    if (!drawableSize(size)) return {};
    const auto run = runOf(text);
    if (!run) return {};
    return {run->advance * size, (run->ascent + run->descent) * size};
}

namespace detail {

void Backoff::failed(double now) {
    retryAt_ = now + wait_;
    wait_ = std::min(wait_ * 2, longestWait);
}

bool FontFileWaits::mayOpen(const std::string& file) const {
    const auto it = waits_.find(file);
    return it == waits_.end() || it->second.due(clock_.now());
}

void FontFileWaits::refused(const std::string& file) { waits_[file].failed(clock_.now()); }

void FontFileWaits::opened(const std::string& file) { waits_.erase(file); }

}  // namespace detail

struct TextLeftOutWhileUnavailable::Waits {
    explicit Waits(const Clock& clock) : files(clock) {}
    Backoff engine;  // memory, or the engine's start
    FontFileWaits files;
};

TextLeftOutWhileUnavailable::TextLeftOutWhileUnavailable(const Clock& clock)
    : clock_(clock), outer_(tLeavingOut), waits_(std::make_unique<Waits>(clock)) {
    if (outer_) outer_->inner_ = this;
    tLeavingOut = this;
}

TextLeftOutWhileUnavailable::~TextLeftOutWhileUnavailable() {
    if (outer_) outer_->inner_ = inner_;
    if (inner_)
        inner_->outer_ = outer_;
    else
        tLeavingOut = outer_;
}

std::shared_ptr<const TextRun> TextLeftOutWhileUnavailable::layOut(const Text& text) {
    Waits& waits = *waits_;
    try {
        // What was laid out before is drawn whatever is lacking now, and its success shortens no wait.
        if (TextEngine* engine = TextEngine::sharedIfStarted()) {
            if (auto run = engine->cachedLayout(text)) return run;
        }
        if (waits.engine.due(clock_.now())) {
            auto run = TextEngine::shared().layout(text, &waits.files);
            waits.engine.succeeded();
            return run;
        }
    } catch (const std::bad_alloc&) {
        waits.engine.failed(clock_.now());
    } catch (const FontUnavailable&) {
        // Once the engine has started, only a face's file is lacking, and the engine keeps its wait; before, the
        // engine itself could not start (fontconfig's own files).
        if (!TextEngine::sharedIfStarted()) waits.engine.failed(clock_.now());
    }
    ++tLeftOut;
    return nullptr;
}

std::uint64_t textsLeftOut() { return tLeftOut; }

}  // namespace quelm
