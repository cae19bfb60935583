// GraphicsContext's text: runs from the text engine, filled with the context's normal machinery.
// Upright text at ordinary sizes is drawn from cached coverage masks of whole runs (one per
// quarter-pixel phase); rotated, skewed or very large text fills the outline directly.
#include <cmath>
#include <cstdint>
#include <mutex>

#include "canvas/engine/Commands.h"
#include "canvas/engine/Fill.h"
#include "canvas/GraphicsContext.h"
#include "canvas/engine/LruCache.h"
#include "canvas/engine/Painter.h"
#include "canvas/engine/Rasterizer.h"
#include "canvas/Text.h"
#include "canvas/engine/TextEngine.h"

namespace quelm {

using namespace detail;

namespace {

constexpr double kMaskTolerance = 0.05;             // pixels, as for any fill
constexpr double kMaxMaskPixelsPerEm = 96;          // larger text fills its outline each time
constexpr double kMaxMaskArea = 256.0 * 1024;       // pixels; so do very long runs
constexpr int kPhases = 4;                          // sub-pixel positions per axis
constexpr std::size_t kMaskCacheFloats = 4u << 20;  // 16 MB of coverage

bool drawableSize(double size) { return size > 0 && std::isfinite(size); }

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

}  // namespace

void GraphicsContext::draw(const Text& text, Point at, Anchor anchor) {
    const double size = text.font.size;
    if (!drawable() || text.string.empty() || !drawableSize(size) || !std::isfinite(at.x) || !std::isfinite(at.y))
        return;
    if (drawFiltered([&](GraphicsContext& c) { c.draw(text, at, anchor); })) return;
    const double op = effectiveOpacity();
    if (!(op > 0)) return;
    const auto run = TextEngine::shared().layout(text.string, text.font);
    if (run->outline.isEmpty()) return;
    const Point a = anchorPoint(*run, anchor);
    const Point origin{at.x - a.x * size, at.y - a.y * size};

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
    const auto run = TextEngine::shared().layout(text.string, text.font);
    return {run->advance * size, (run->ascent + run->descent) * size};
}

}  // namespace quelm
