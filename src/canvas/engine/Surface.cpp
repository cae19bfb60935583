/*
 * Owns a pixel surface through a shared Target that holds the buffer, scales, pool and recorded
 * commands. Drawing goes through contexts made on that target. Each read of pixels flushes the
 * target first, so recorded work and any pending clear fill are in the buffer. Copies flush the
 * source and copy its pixels. Moving, resizing and destroying flag the old target as no longer
 * alive.
 */
#include "canvas/Surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "canvas/engine/Commands.h"
#include "canvas/engine/RenderTarget.h"
#include "canvas/ThreadPool.h"

namespace quelm {

using namespace detail;

namespace {

// Negative sizes become 0, and a scale that is not positive and finite becomes 1. Points are
// pixels over scale: 200x100 pixels at scale 2 give 100x50 points.
std::shared_ptr<Target> makeSurfaceTarget(int w, int h, double scale, ThreadPool* pool) {
    auto t = std::make_shared<Target>();
    w = std::max(0, w);
    h = std::max(0, h);
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    t->pool = pool ? pool : &ThreadPool::shared();
    t->surfaceScale = t->pixelScale = scale;
    t->canvasPoints = {w / scale, h / scale};
    t->limit = {0, 0, w, h};
    t->buffer.allocate(t->limit, true);
    return t;
}

}  // namespace

Surface::Surface(int widthPx, int heightPx, double scale, ThreadPool* pool)
    : target_(makeSurfaceTarget(widthPx, heightPx, scale, pool)) {}

Surface::Surface(const Surface& other)
    : target_(makeSurfaceTarget(other.width(), other.height(), other.scale(), other.target_->pool)) {
    // The source's pending commands must reach its pixels before they are copied. Both buffers
    // have the same size.
    flush(*other.target_);
    std::copy(other.target_->buffer.data.begin(), other.target_->buffer.data.end(), target_->buffer.data.begin());
}

Surface& Surface::operator=(const Surface& other) {
    // Built as a fresh copy, then moved in.
    if (this != &other) *this = Surface(other);
    return *this;
}

void Surface::releaseIdleMemory() { detail::BufferPool::shared().dropIdle(std::chrono::milliseconds(200)); }

Surface::Surface(Surface&&) noexcept = default;
Surface& Surface::operator=(Surface&& other) noexcept {
    if (this != &other) {
        // Contexts from context() may still share the old target, so it is flagged rather than
        // only dropped.
        if (target_) target_->alive = false;
        target_ = std::move(other.target_);
    }
    return *this;
}

Surface::~Surface() {
    if (target_) {
        target_->alive = false;
        target_->buffer.release();
    }
}

GraphicsContext Surface::context() { return GraphicsContext(target_); }

void Surface::clear(Color c) {
    // Recorded drawing is discarded because the clear covers all of it.
    if (target_->commands) target_->commands->clear();  // all of it is painted over
    // Filled when the pixels are next needed, band by band with whatever is drawn meanwhile.
    const PremulColor p = premultiplied(c);
    target_->pendingFill = std::array<float, 4>{p.r, p.g, p.b, p.a};
}

void Surface::finishInBands(const std::function<void(int y0, int y1, float* pixels)>& finish) {
    // The pass is taken out before flushing so it runs for this flush only. lastPassRan records
    // that it did.
    const auto last = std::move(target_->lastPass);
    target_->lastPass = nullptr;
    // Once a last pass that wants no pixels kept has run, nothing reads them: the bands need not be
    // kept either.
    const bool keepPixels = !last || target_->keepPixelsAfterLastPass;
    flush(
        *target_,
        [&](IntRect rows, float* pixels) {
            finish(rows.y0, rows.y1, pixels);
            if (last) last(rows.y0, rows.y1, pixels);
        },
        keepPixels);
    if (last) target_->lastPassRan = true;
}

void Surface::setLastPass(std::function<void(int y0, int y1, const float* pixels)> pass, bool keepPixels) {
    target_->lastPass = std::move(pass);
    target_->keepPixelsAfterLastPass = keepPixels;
    target_->lastPassRan = false;
}

// Reports whether a set pass ran since setLastPass, and forgets it either way.
bool Surface::takeLastPass() {
    const bool ran = target_->lastPassRan;
    target_->lastPass = nullptr;
    target_->lastPassRan = false;
    return ran;
}

void Surface::resize(int widthPx, int heightPx, double scale) {
    // The new target keeps the old pool; nothing of the old pixels is kept.
    ThreadPool* pool = target_->pool;
    target_->alive = false;
    target_->buffer.release();
    target_ = makeSurfaceTarget(widthPx, heightPx, scale, pool);
}

int Surface::width() const { return target_->buffer.rect.width(); }
int Surface::height() const { return target_->buffer.rect.height(); }
double Surface::scale() const { return target_->surfaceScale; }

void Surface::setFrameShare(double share) {
    // A share of 2 becomes 1, 0.01 becomes 0.05, and NaN becomes 1.
    target_->frameShare = std::isfinite(share) ? std::clamp(share, 0.05, 1.0) : 1.0;
}

Size Surface::sizeInPoints() const { return target_->canvasPoints; }
ThreadPool& Surface::pool() const { return *target_->pool; }
const float* Surface::pixels() const {
    flush(*target_);
    return target_->buffer.data.data();
}

float* Surface::pixels() {
    flush(*target_);
    return target_->buffer.data.data();
}

PremulColor Surface::pixel(int x, int y) const {
    // Outside the surface, the result is a zero colour with no flush.
    if (x < 0 || y < 0 || x >= width() || y >= height()) return {};
    flush(*target_);
    const float* p = target_->buffer.at(x, y);
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace quelm
