/*
 * Paints horizontal spans of a float RGBA target with premultiplied colour from a solid colour, a
 * linear or radial gradient, or a resampled image, weighted by coverage. A Shader is built once by
 * solidColor, make or imageSampler, which precompute the per-pixel parameters and, for gradients,
 * a colour table; after that it can give colours or gradient parameters for any row. A Painter
 * clips each span to the target and clip bounds and folds in the span's coverage, its own coverage
 * scale and the clip's edges and mask, giving either one array of per-pixel weights or a single
 * constant. It then composites by source-over or by interpolating towards the source. Several fast
 * paths skip the separate colour pass, and per-thread scratch buffers hold coverage, colours and
 * scaled image rows between calls.
 */
#include "canvas/engine/Painter.h"

#include "canvas/engine/simd/SolidRun.h"
#include "canvas/engine/simd/Vectors.h"
#include "canvas/engine/ThreadScratch.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

namespace quelm::detail {

// Returns a per-thread buffer of at least n floats for per-pixel coverage; when it is too small it
// grows to twice n, so it rarely reallocates. Old contents are left in place, and the pointer
// stays valid only until a later call on the same thread has to grow it.
float* scratchCoverage(int n) {
    static thread_local ThreadScratch<std::vector<float>> scratch;
    std::vector<float>& v = scratch.get();
    if (v.size() < std::size_t(n)) v.resize(std::size_t(n) * 2);
    return v.data();
}

// The same for colours, at four floats per pixel, grown to eight per pixel when short. It is a
// separate vector from the coverage buffer, so span can hold a coverage array while shadeRow fills
// this one.
float* scratchColors(int n) {
    static thread_local ThreadScratch<std::vector<float>> scratch;
    std::vector<float>& v = scratch.get();
    if (v.size() < std::size_t(n) * 4) v.resize(std::size_t(n) * 8);
    return v.data();
}

namespace {

// Fills kLutSize + 2 RGBA entries, entry i sampling the gradient at t = i / kLutSize clamped to 1.
// The last two entries therefore both hold the colour at t = 1, so reading entry kLutSize together
// with the next one stays inside the table. Stops are interpolated after premultiplying, and every
// entry is scaled by opacity.
void buildLut(const Gradient& g, float opacity, std::array<float, (Shader::kLutSize + 2) * 4>& lut) {
    // A negative count means no stops, which leaves every entry zero (clear).
    const int count = std::max(0, g.count);
    PremulColor pc[Gradient::maxStops];
    for (int i = 0; i < count; ++i) pc[i] = premultiplied(g.colors[i]);
    int seg = 0;
    // t rises with i, so seg below only ever moves forward and the stops are walked once for the
    // whole table.
    for (int i = 0; i <= Shader::kLutSize + 1; ++i) {
        const double t = std::min(1.0, double(i) / Shader::kLutSize);
        PremulColor c{};
        // One stop gives its colour everywhere; before the first location the first colour pads.
        if (count == 1 || (count > 1 && t <= g.locations[0])) {
            c = pc[0];
        } else if (count > 1 && t >= g.locations[count - 1]) {
            c = pc[count - 1];
        } else if (count > 1) {
            while (seg + 1 < count - 1 && t > g.locations[seg + 1]) ++seg;
            const double span = g.locations[seg + 1] - g.locations[seg];
            // Two stops at the same location give a zero span, and f = 1 then takes the later
            // stop's colour. Example: stops at 0 and 0.5 with t = 0.25 give f = 0.5, halfway
            // between the two premultiplied colours.
            const float f = span > 0 ? float((t - g.locations[seg]) / span) : 1.f;
            const PremulColor& a = pc[seg];
            const PremulColor& b = pc[seg + 1];
            c = {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
        }
        lut[i * 4 + 0] = c.r * opacity;
        lut[i * 4 + 1] = c.g * opacity;
        lut[i * 4 + 2] = c.b * opacity;
        lut[i * 4 + 3] = c.a * opacity;
    }
}

// True only if every entry's alpha is at least 1; a NaN alpha counts as not opaque.
bool lutOpaque(const std::array<float, (Shader::kLutSize + 2) * 4>& lut) {
    for (std::size_t i = 3; i < lut.size(); i += 4)
        if (!(lut[i] >= 1)) return false;
    return true;
}

// The parameters at which the table gives exactly clear: entry i is read for t in [i, i + 1) / size
// (t clamped to 0..1) together with entry i + 1, so a run of clear entries from the start clears t
// below the run's last entry, and one to the end clears t from its first.
void findClearEnds(Shader& s) {
    constexpr int entries = Shader::kLutSize + 2;
    auto clear = [&](int i) {
        const float* e = s.lut.data() + std::size_t(i) * 4;
        return e[0] == 0 && e[1] == 0 && e[2] == 0 && e[3] == 0;
    };
    // lead counts the clear entries from the start; trail ends one past the last entry that is not
    // clear.
    int lead = 0;
    while (lead < entries && clear(lead)) ++lead;
    int trail = entries;
    while (trail > 0 && clear(trail - 1)) --trail;
    // A single clear entry clears no whole interval, because t in [0, 1 / size) also reads entry
    // 1. Example: lead = 3 clears entries 0 to 2, so every t below 2 / size is clear. If all
    // entries are clear, clearBelow exceeds 1 and clearFrom becomes 0.
    if (lead >= 2) s.clearBelow = float(lead - 1) / Shader::kLutSize;
    // trail <= kLutSize means at least the last two entries are clear, so every t from trail /
    // size reads only clear entries; otherwise clearFrom is left unchanged.
    if (trail <= Shader::kLutSize) s.clearFrom = float(trail) / Shader::kLutSize;
}

}  // namespace

// Takes an already premultiplied colour as is, with no opacity applied.
Shader Shader::solidColor(PremulColor c) {
    Shader s;
    s.kind = Kind::solid;
    s.solid = {c.r, c.g, c.b, c.a};
    return s;
}

Shader Shader::make(const Shading& shading, const Transform& pixelFromUser, double opacity) {
    // A NaN or infinite opacity becomes 0, so the shader paints nothing; other values are clamped
    // to 0..1.
    const float o = float(std::clamp(std::isfinite(opacity) ? opacity : 0.0, 0.0, 1.0));
    Shader s;
    const auto finite = [](Point p) { return std::isfinite(p.x) && std::isfinite(p.y); };
    // valid only records whether the geometry is finite; each kind below is set up either way.
    s.valid = finite(shading.start()) && finite(shading.end()) && std::isfinite(shading.startRadius()) &&
              std::isfinite(shading.endRadius());
    switch (shading.kind()) {
        case Shading::Kind::color: {
            const PremulColor c = premultiplied(shading.solidColor());
            s.kind = Kind::solid;
            s.solid = {c.r * o, c.g * o, c.b * o, c.a * o};
            return s;
        }
        case Shading::Kind::linear: {
            s.kind = Kind::linear;
            buildLut(shading.gradient(), o, s.lut);
            s.opaqueLut = lutOpaque(s.lut);
            // Gradient parameters are taken per pixel, so the user-space geometry is reached
            // through the inverse of pixelFromUser.
            const Transform userFromPixel = pixelFromUser.inverted();
            const Point a = shading.start(), b = shading.end();
            const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
            // The negated test also catches a NaN length.
            if (!(len2 > 1e-18) || !std::isfinite(len2)) {
                s.lx = s.ly = 0;
                s.l0 = 1;  // a zero-length axis pads to the last colour everywhere
                return s;
            }
            // t(u) = ((u - a) . d) / |d|^2 with u = userFromPixel(p).
            const Transform& m = userFromPixel;
            // With u = (a px + c py + tx, b px + d py + ty) for the pixel centre (px, py),
            // expanding t gives a plane t = lx px + ly py + l0. Example: identity transform and an
            // axis from (0, 0) to (100, 0) give lx = 0.01, ly = 0, l0 = 0, so the pixel centred at
            // 49.5 gets t = 0.495.
            s.lx = (m.a * dx + m.b * dy) / len2;
            s.ly = (m.c * dx + m.d * dy) / len2;
            s.l0 = ((m.tx - a.x) * dx + (m.ty - a.y) * dy) / len2;
            return s;
        }
        case Shading::Kind::radial: {
            s.kind = Kind::radial;
            buildLut(shading.gradient(), o, s.lut);
            s.opaqueLut = lutOpaque(s.lut);
            findClearEnds(s);
            s.m = pixelFromUser.inverted();
            // Both circles are centred on the start point, and t is the distance from it less r0,
            // divided by r1 - r0. Example: r0 = 10 and r1 = 50 give invDr = 1/40, so a point 30
            // units out gets t = 0.5.
            s.cx = shading.start().x;
            s.cy = shading.start().y;
            s.r0 = std::max(0.0, shading.startRadius());
            const double r1 = std::max(0.0, shading.endRadius());
            const double dr = r1 - s.r0;
            // Equal radii, or a non-finite dr, turn the gradient into a step: gradientT gives 1 on
            // or beyond r0 and 0 inside. invDr is then 0, and radialLitRange leaves such spans
            // unnarrowed.
            s.degenerateRadial = !(std::abs(dr) > 1e-12) || !std::isfinite(dr);
            s.invDr = s.degenerateRadial ? 0 : 1 / dr;
            return s;
        }
    }
    return s;
}

// Keeps only a pointer to source, so the buffer must outlive the shader and any Painter that uses
// it. sourceFromPixel maps target pixel coordinates to source coordinates, and alpha scales every
// sample.
Shader Shader::imageSampler(const PixelBuffer& source, const Transform& sourceFromPixel, float alpha,
                            bool clampToEdge) {
    Shader s;
    s.kind = Kind::image;
    s.image = &source;
    s.m = sourceFromPixel;
    s.imageAlpha = alpha;
    s.clampToEdge = clampToEdge;
    // whole() also keeps the offsets below 1e8, so the int conversions of tx and ty in shadeRow
    // and span stay in range.
    const auto whole = [](double v) { return std::abs(v) < 1e8 && v == std::floor(v); };
    // A whole-pixel translation puts the sample point x + 0.5 + tx - 0.5 exactly on a source
    // pixel, so filtering would return that pixel unchanged and it can be read directly. Clamping
    // to the edge needs the filtered path.
    s.imageCopy = sourceFromPixel.a == 1 && sourceFromPixel.d == 1 && sourceFromPixel.b == 0 &&
                  sourceFromPixel.c == 0 && whole(sourceFromPixel.tx) && whole(sourceFromPixel.ty) && !clampToEdge;
    return s;
}

// Writes the gradient parameter at pixel centres for n pixels from (x, y). Both branches write up
// to n rounded up to a multiple of four, so out needs that much room; the padding lets lutIndex4
// work in fours.
void Shader::gradientT(int y, int x, int n, float* out) const {
    const double py = y + 0.5;
    if (kind == Kind::linear) {
        // Each pixel's t is the first pixel's value plus i steps of lx, computed in float.
        const float t0 = float(lx * (x + 0.5) + ly * py + l0);
        const float dt = float(lx);
        for (int i = 0; i < n; ++i) out[i] = t0 + dt * float(i);
        for (int i = n; i < (n + 3) / 4 * 4; ++i) out[i] = 0;
        return;
    }
    // Radial: the user-space offset from the centre, stepping one pixel to the right.
    const float ux = float(m.a * (x + 0.5) + m.c * py + m.tx - cx);
    const float uy = float(m.b * (x + 0.5) + m.d * py + m.ty - cy);
    const float sx = float(m.a), sy = float(m.b);
    float px[4], pyy[4], len[4];
    const float r0f = float(r0), inv = float(invDr);
    // The offsets are built in float four pixels at a time, and length4 gives their lengths.
    for (int i = 0; i < n; i += 4) {
        for (int k = 0; k < 4; ++k) {
            px[k] = ux + sx * float(i + k);
            pyy[k] = uy + sy * float(i + k);
        }
        length4(px, pyy, len);
        for (int k = 0; k < 4; ++k) out[i + k] = degenerateRadial ? (len[k] >= r0f ? 1.f : 0.f) : (len[k] - r0f) * inv;
    }
}

// Bilinear samples along a row of an unrotated image: blend the two source rows once, then
// interpolate along the blended row.
Shader::ScaledRow Shader::scaledRow(double sx0, double sy, int n) const {
    // The returned row lives in a per-thread buffer that stays valid only until the next scaledRow
    // call on the same thread.
    const PixelBuffer& src = *image;
    const IntRect r = src.rect;
    const double fy0 = std::floor(sy);
    int iy0 = int(fy0), iy1 = iy0 + 1;
    const float fy = float(sy - fy0);
    // Without clampToEdge, a row outside the source leaves has0 or has1 false and adds nothing, so
    // the image fades to clear at its top and bottom.
    if (clampToEdge) {
        iy0 = std::clamp(iy0, r.y0, r.y1 - 1);
        iy1 = std::clamp(iy1, r.y0, r.y1 - 1);
    }
    const bool has0 = iy0 >= r.y0 && iy0 < r.y1, has1 = iy1 >= r.y0 && iy1 < r.y1;
    // Source columns this row reads.
    const int c0 = int(std::floor(sx0)), c1 = int(std::floor(sx0 + m.a * (n - 1))) + 1;
    // The buffer holds columns c0 to c1, where c1 is one past the last sample's column, so the
    // last sample always has its right neighbour. Resizing on every call keeps the vector's
    // capacity, so it reallocates only when a row needs more columns than any earlier one.
    static thread_local ThreadScratch<std::vector<float>> rowScratch;
    std::vector<float>& row = rowScratch.get();
    row.resize(std::size_t(c1 - c0 + 1) * 4);
    // Each buffered pixel already carries the vertical weights and imageAlpha, so sampling reduces
    // to horizontal interpolation. Example: sy = 7.25 blends row 7 at 0.75 with row 8 at 0.25.
    const Px w0 = Px::splat((1 - fy) * imageAlpha), w1 = Px::splat(fy * imageAlpha);
    for (int c = c0; c <= c1; ++c) {
        int q = c;
        if (clampToEdge) q = std::clamp(q, r.x0, r.x1 - 1);
        Px v = Px::splat(0);
        if (q >= r.x0 && q < r.x1) {
            if (has0) v = v + Px::load(src.at(q, iy0)) * w0;
            if (has1) v = v + Px::load(src.at(q, iy1)) * w1;
        }
        // Columns outside the source store zero unless clamped. c1 - c0 - 1 is the highest buffer
        // column whose right neighbour is still stored.
        v.store(row.data() + std::size_t(c - c0) * 4);
    }
    // Positions relative to the first column are >= 0, so truncation is floor.
    return {row.data(), float(sx0 - c0), float(m.a), c1 - c0 - 1};
}

// Decides whether a row can take the scaledRow path: image shaders that are not a whole-pixel
// copy, not rotated or sheared, and have a positive horizontal scale. On success sx0 and sy0 hold
// the source position of the first pixel's centre, less half a pixel, so whole values fall on
// source pixel centres.
bool Shader::isScaledImage(int x, int y, int n, double& sx0, double& sy0) const {
    if (kind != Kind::image || imageCopy || m.b != 0 || m.c != 0 || !(m.a > 0)) return false;
    sx0 = m.a * (x + 0.5) + m.tx - 0.5;
    sy0 = m.d * (y + 0.5) + m.ty - 0.5;
    // The 1e8 limits keep the floors and int conversions in scaledRow in range; the vertical scale
    // is free because sy0 is fixed for the row.
    return std::abs(sx0) < 1e8 && std::abs(sy0) < 1e8 && std::abs(sx0 + m.a * n) < 1e8;
}

// Writes n filtered RGBA pixels with no coverage or blending.
void Shader::shadeScaledRow(double sx0, double sy, int n, float* out) const {
    const ScaledRow r = scaledRow(sx0, sy, n);
    for (int i = 0; i < n; ++i) r.sample(i).store(out + i * 4);
}

// Writes n premultiplied RGBA pixels, four floats each, for the row from (x, y). span falls back
// to it when it cannot blend straight from the shader.
void Shader::shadeRow(int y, int x, int n, float* out) const {
    const double py = y + 0.5;
    switch (kind) {
        case Kind::solid:
            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < 4; ++ch) out[i * 4 + ch] = solid[ch];
            return;
        case Kind::linear:
        case Kind::radial: {
            // Gradients run in blocks of at most 64 pixels, and gradientT pads each block to a
            // multiple of four, which these arrays hold.
            float t[68];
            int index[68];
            float weight[68];
            for (int off = 0; off < n; off += 64) {
                const int m = std::min(64, n - off);
                gradientT(y, x + off, m, t);
                for (int i = 0; i < m; i += 4) lutIndex4(t + i, float(kLutSize), index + i, weight + i);
                for (int i = 0; i < m; ++i) {
                    const Px a = Px::load(lut.data() + index[i] * 4), b = Px::load(lut.data() + index[i] * 4 + 4);
                    (a + (b - a) * Px::splat(weight[i])).store(out + (off + i) * 4);
                }
            }
            return;
        }
        case Kind::image: {
            const PixelBuffer& src = *image;
            const IntRect r = src.rect;
            if (imageCopy) {
                // The copy path reads source pixel (x + tx, y + ty) directly; pixels outside the
                // source come out clear.
                const int sy = y + int(m.ty), sx = x + int(m.tx);
                for (int i = 0; i < n; ++i) {
                    float* o = out + i * 4;
                    const int qx = sx + i;
                    if (sy < r.y0 || sy >= r.y1 || qx < r.x0 || qx >= r.x1) {
                        o[0] = o[1] = o[2] = o[3] = 0;
                    } else {
                        const float* p = src.at(qx, sy);
                        for (int ch = 0; ch < 4; ++ch) o[ch] = p[ch] * imageAlpha;
                    }
                }
                return;
            }
            double scaledX, scaledY;
            // Axis-aligned positive scales take the row path, which blends the two source rows
            // once for the whole row.
            if (isScaledImage(x, y, n, scaledX, scaledY)) {
                shadeScaledRow(scaledX, scaledY, n, out);
                return;
            }
            // General affine case: the source position of each pixel centre, less half a pixel, so
            // whole coordinates fall on source pixel centres.
            const double sx0 = m.a * (x + 0.5) + m.c * py + m.tx - 0.5;
            const double sy0 = m.b * (x + 0.5) + m.d * py + m.ty - 0.5;
            for (int i = 0; i < n; ++i) {
                const double sx = sx0 + m.a * i, sy = sy0 + m.b * i;
                float* o = out + i * 4;
                // Positions beyond 1e9, or NaN, give a clear pixel, which keeps the int
                // conversions below in range.
                if (!(std::abs(sx) < 1e9 && std::abs(sy) < 1e9)) {
                    o[0] = o[1] = o[2] = o[3] = 0;
                    continue;
                }
                const double fx0 = std::floor(sx), fy0 = std::floor(sy);
                const int ix = int(fx0), iy = int(fy0);
                const float fx = float(sx - fx0), fy = float(sy - fy0);
                // Example: sx = 3.25 and sy = 7.5 read pixels (3, 7), (4, 7), (3, 8) and (4, 8) at
                // weights 0.375, 0.125, 0.375 and 0.125.
                const float w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
                const int xs[4] = {ix, ix + 1, ix, ix + 1};
                const int ys[4] = {iy, iy, iy + 1, iy + 1};
                float acc[4] = {0, 0, 0, 0};
                for (int k = 0; k < 4; ++k) {
                    int qx = xs[k], qy = ys[k];
                    // With clampToEdge a neighbour past the edge repeats the edge pixel; otherwise
                    // it is left out, so its weight goes to clear and the edges fade.
                    if (clampToEdge) {
                        qx = std::clamp(qx, r.x0, r.x1 - 1);
                        qy = std::clamp(qy, r.y0, r.y1 - 1);
                    } else if (qx < r.x0 || qx >= r.x1 || qy < r.y0 || qy >= r.y1) {
                        continue;
                    }
                    const float* p = src.at(qx, qy);
                    for (int ch = 0; ch < 4; ++ch) acc[ch] += p[ch] * w[k];
                }
                for (int ch = 0; ch < 4; ++ch) o[ch] = acc[ch] * imageAlpha;
            }
            return;
        }
    }
}

namespace {

// n pixels of d with s laid over each at coverage k[i].
inline void overWithCoverage(float* d, int n, Px s, const float* k) {
    for (int i = 0; i < n; ++i) over(d + i * 4, s * Px::splat(k[i]));
}

}  // namespace

// Every span is drawn with one shader, blend and coverage scale. bounds_ is the target's rect cut
// down to the clip's bounds, and nothing outside it is touched.
Painter::Painter(Target& target, const Clip* clip, const Shader& shader, Blend blend, float coverageScale)
    : target_(target), clip_(clip), shader_(shader), blend_(blend), coverageScale_(coverageScale) {
    bounds_ = target.buffer.rect;
    if (clip) bounds_ = bounds_.intersected(clip->bounds());
    // plainSolid_ marks a solid source-over draw that has no clip and no coverage scale, so
    // coverage needs no combining.
    plainSolid_ = shader.kind == Shader::Kind::solid && blend == Blend::sourceOver && !clip && coverageScale == 1;
}

// Paints n pixels of row y from x. cov, if given, holds one coverage value per pixel, and c is a
// constant factor; in the general path c also multiplies cov, while the fast path takes cov alone
// only when c is 1.
void Painter::span(int y, int x, int n, const float* cov, float c) {
    if (y < bounds_.y0 || y >= bounds_.y1) return;
    const int xs = std::max(x, bounds_.x0), xe = std::min(x + n, bounds_.x1);
    if (xs >= xe) return;
    // Clipping the left end moves cov on by the same number of pixels, so cov[i] still belongs to
    // pixel x + i.
    if (cov) cov += xs - x;
    x = xs;
    n = xe - xs;
    assert(target_.buffer.rect.contains({x, y, x + n, y + 1}));
    if (plainSolid_ && (!cov || c == 1)) {
        // Most spans: nothing to combine the coverage with.
        float* d = target_.buffer.at(x, y);
        // With no coverage array, a c of zero or less draws nothing.
        if (cov)
            overWithCoverage(d, n, Px::load(shader_.solid.data()), cov);
        else if (c > 0)
            paintSolid(d, n, nullptr, c);
        return;
    }

    // Combine the span's coverage with the clip's.
    const float* k = nullptr;
    // kc gathers the factors that are constant along the span: c, the coverage scale and the
    // clip's vertical coverage of row y.
    float kc = c * coverageScale_;
    bool needArray = cov != nullptr;
    if (clip_) {
        kc *= Clip::axisCoverage(clip_->y0, clip_->y1, y);
        // Per-pixel weights are needed for a mask, or where the span reaches a pixel that the
        // clip's left or right edge only partly covers.
        if (clip_->mask || x < clip_->x0 || xe > clip_->x1) needArray = true;
    }
    // Zero, negative or NaN coverage draws nothing.
    if (!(kc > 0)) return;
    // Without a clip, a kc of 1 lets cov be used as is, saving the copy.
    if (cov && !clip_ && kc == 1) {
        k = cov;  // the span's own coverage is all there is
    } else if (needArray) {
        // The weights are built in scratch, so the clip edges and mask can be multiplied in
        // without writing to the caller's array.
        float* buf = scratchCoverage(n);
        if (cov) {
            for (int i = 0; i < n; ++i) buf[i] = cov[i] * kc;
        } else {
            for (int i = 0; i < n; ++i) buf[i] = kc;
        }
        if (clip_) {
            // Fractional left and right clip edges.
            for (int i = 0; i < n && x + i < clip_->x0 + 1; ++i)
                buf[i] *= Clip::axisCoverage(clip_->x0, clip_->x1, x + i);
            // The left loop stops past the pixel holding the left edge, and the right loop stops
            // at the pixels more than one pixel inside the right edge, so only pixels near each
            // edge are scaled.
            for (int i = n - 1; i >= 0 && x + i + 1 > clip_->x1 - 1; --i)
                buf[i] *= Clip::axisCoverage(clip_->x0, clip_->x1, x + i);
            if (const Mask* mask = clip_->mask.get()) {
                const IntRect& mr = mask->rect;
                // A row outside the mask is masked out entirely, so the span draws nothing;
                // columns outside it get zero below.
                if (y < mr.y0 || y >= mr.y1) return;
                const float* mrow = mask->coverage.data() + std::size_t(y - mr.y0) * mr.width();
                for (int i = 0; i < n; ++i) {
                    const int px = x + i;
                    buf[i] *= (px >= mr.x0 && px < mr.x1) ? mrow[px - mr.x0] : 0.f;
                }
            }
        }
        k = buf;
    }

    // From here k is either an array of per-pixel weights or null, in which case kc is every
    // pixel's weight.
    float* d = target_.buffer.at(x, y);
    switch (shader_.kind) {
        case Shader::Kind::solid: paintSolid(d, n, k, kc); return;
        case Shader::Kind::linear:
        case Shader::Kind::radial: paintGradient(y, x, n, d, k, kc); return;
        case Shader::Kind::image: {
            // Only source-over takes this path; other blends go through shadeRow and paintColors.
            if (blend_ == Blend::sourceOver && shader_.imageCopy) {
                // A surface drawn pixel for pixel (the vignette, a crossfade): straight from its
                // pixels, and nothing to do where it is clear.
                const PixelBuffer& src = *shader_.image;
                const int sy = y + int(shader_.m.ty), sx = x + int(shader_.m.tx);
                if (sy < src.rect.y0 || sy >= src.rect.y1) return;
                // i0 and i1 keep the loop to columns that exist in the source; the others would be
                // clear.
                const int i0 = std::max(0, src.rect.x0 - sx), i1 = std::min(n, src.rect.x1 - sx);
                const Px alpha = Px::splat(shader_.imageAlpha);
                for (int i = i0; i < i1; ++i) {
                    const Px c = Px::load(src.at(sx + i, sy)) * alpha;
                    if (!c.isZero()) over(d + i * 4, c * Px::splat(k ? k[i] : kc));
                }
                return;
            }
            double sx0, sy0;
            // The scaled row uses its own per-thread buffer, so k from scratchCoverage stays valid
            // while it is read.
            if (blend_ == Blend::sourceOver && shader_.isScaledImage(x, y, n, sx0, sy0)) {
                // Composites of layers and surfaces: sample and blend in one pass.
                const Shader::ScaledRow r = shader_.scaledRow(sx0, sy0, n);
                for (int i = 0; i < n; ++i) over(d + i * 4, r.sample(i) * Px::splat(k ? k[i] : kc));
                return;
            }
            // Every other image case shades the row into the colour scratch buffer and then blends
            // it by k or kc.
            float* colors = scratchColors(n);
            shader_.shadeRow(y, x, n, colors);
            paintColors(d, n, colors, k, kc);
            return;
        }
    }
}

// Prefetches the target pixel at (x, y) for writing, along with the pixel four further on (16
// floats later); points outside bounds_ are ignored.
void Painter::prefetch(int y, int x) {
    if (y < bounds_.y0 || y >= bounds_.y1 || x < bounds_.x0 || x >= bounds_.x1) return;
    const float* p = target_.buffer.at(x, y);
    __builtin_prefetch(p, 1);
    __builtin_prefetch(p + 16, 1);
}

// Treats the solid colour as opaque when its alpha is 1 or more.
void Painter::paintSolid(float* d, int n, const float* k, float kc) const {
    paintColour(d, n, Px::load(shader_.solid.data()), shader_.solid[3] >= 1, k, kc);
}

// Blends one colour s into n pixels, weighted by k[i], or by kc for every pixel when k is null.
void Painter::paintColour(float* d, int n, Px s, bool opaque, const float* k, float kc) const {
    if (blend_ == Blend::sourceOver) {
        if (!k) {
            paintSolidRun(d, n, s, kc, opaque);
            return;
        }
        overWithCoverage(d, n, s, k);
        return;
    }
    // Other blends interpolate: d becomes s * k + d * (1 - k), so full coverage replaces the
    // pixel, alpha included.
    for (int i = 0; i < n; ++i) {
        const float kk = k ? k[i] : kc;
        (s * Px::splat(kk) + Px::load(d + i * 4) * Px::splat(1 - kk)).store(d + i * 4);
    }
}

// Paints a gradient into n pixels, in the same blocks of 64 that shadeRow uses.
void Painter::paintGradient(int y, int x, int n, float* d, const float* k, float kc) const {
    float t[68];
    int index[68];
    float weight[68];
    const float* lut = shader_.lut.data();
    auto colourAt = [&](int i) {
        const Px a = Px::load(lut + index[i] * 4), b = Px::load(lut + index[i] * 4 + 4);
        return a + (b - a) * Px::splat(weight[i]);
    };
    // gradientT steps by lx converted to float, so when that is 0 every pixel in the row gets the
    // same t.
    if (shader_.kind == Shader::Kind::linear && float(shader_.lx) == 0) {
        // Level along the row (a sky from top to bottom): every pixel takes the first one's colour.
        shader_.gradientT(y, x, 1, t);
        lutIndex4(t, float(Shader::kLutSize), index, weight);
        paintColour(d, n, colourAt(0), shader_.opaqueLut, k, kc);
        return;
    }
    // Read once: the pixel stores may alias the painter's own fields, which would be read again
    // for every pixel.
    const bool sourceOver = blend_ == Blend::sourceOver, opaque = shader_.opaqueLut;
    // Over what a radial gradient leaves clear (a vignette's middle, a glow's corners) nothing
    // changes: whole runs there are skipped. The runs are the ones the row is always taken in, so
    // every pixel painted gets the same parameter as ever. Only spans of a few runs are worth the
    // look: most are a small glow's.
    int first = 0, last = n - 1, skipFirst = n, skipLast = -1;
    // A false result means no pixel of the span can be lit, so the span is left untouched.
    if (sourceOver && shader_.kind == Shader::Kind::radial && n >= 4 * 64 &&
        !radialLitRange(y, x, n, first, last, skipFirst, skipLast))
        return;
    for (int off = 0; off < n; off += 64) {
        const int m = std::min(64, n - off);
        // A block is skipped only when it lies wholly before first, wholly after last, or wholly
        // inside the clear middle; blocks only partly covered are painted in full.
        if (off + m - 1 < first || off > last || (off >= skipFirst && off + m - 1 <= skipLast)) continue;
        shader_.gradientT(y, x + off, m, t);
        for (int i = 0; i < m; i += 4) lutIndex4(t + i, float(Shader::kLutSize), index + i, weight + i);
        float* dd = d + off * 4;
        if (sourceOver && opaque && !k && kc >= 1) {
            // An opaque colour at full coverage replaces what is there: it need not be read.
            for (int i = 0; i < m; ++i) colourAt(i).store(dd + i * 4);
            continue;
        }
        for (int i = 0; i < m; ++i) {
            const Px c = colourAt(i);
            const float kk = k ? k[off + i] : kc;
            if (sourceOver) {
                // Per pixel, an opaque colour at full coverage is stored; anything less is laid
                // over.
                if (opaque && kk >= 1) {
                    c.store(dd + i * 4);
                } else {
                    over(dd + i * 4, c * Px::splat(kk));
                }
            } else {
                (c * Px::splat(kk) + Px::load(dd + i * 4) * Px::splat(1 - kk)).store(dd + i * 4);
            }
        }
    }
}

// Narrows a radial span: first to last bounds the pixels that may be lit, and skipFirst to
// skipLast a middle run that is surely clear. Returns false when no pixel can be lit, and returns
// true with the outputs unchanged when nothing can be narrowed.
bool Painter::radialLitRange(int y, int x, int n, int& first, int& last, int& skipFirst, int& skipLast) const {
    const Shader& s = shader_;
    // A step gradient, shrinking or NaN radii (invDr not above 0), or a table with no clear end
    // leaves nothing to narrow.
    if (s.degenerateRadial || !(s.invDr > 0) || (!(s.clearBelow > 0) && !(s.clearFrom <= 1))) return true;
    // The user-space offset from the centre of pixel i is (ux + sx i, uy + sy i); its squared length
    // is a i^2 + b i + c.
    const Transform& m = s.m;
    const double py = y + 0.5;
    const double ux = m.a * (x + 0.5) + m.c * py + m.tx - s.cx, uy = m.b * (x + 0.5) + m.d * py + m.ty - s.cy;
    const double sx = m.a, sy = m.b;
    // Example: an offset for pixel 0 of (-100, 0) with steps of (1, 0) gives a = 1, b = -200, c =
    // 10000.
    const double a = sx * sx + sy * sy, b = 2 * (ux * sx + uy * sy), c = ux * ux + uy * uy;
    if (!(a > 0) || !std::isfinite(b) || !std::isfinite(c)) return true;
    // Kept two pixels and a little more clear of each circle: the painter works the lengths out in
    // floats.
    const double step = std::sqrt(a);
    const double margin = 2 * step + 1e-4 * (std::abs(ux) + std::abs(uy) + step * n + s.r0 + 1 / s.invDr);
    // The pixels strictly within radius r: (lo, hi); false where none are.
    auto within = [&](double r, double& lo, double& hi) {
        // Solves a i^2 + b i + c = r^2. Continuing the example with r = 30: disc = 3600 and root =
        // 60, so the pixels strictly between 70 and 130 lie within 30 units.
        const double disc = b * b - 4 * a * (c - r * r);
        if (!(r > 0) || !(disc > 0)) return false;
        const double root = std::sqrt(disc);
        lo = (-b - root) / (2 * a);
        hi = (-b + root) / (2 * a);
        return std::isfinite(lo) && std::isfinite(hi);
    };
    double lo, hi;
    // t >= clearFrom exactly when the length is at least r0 + clearFrom / invDr, so only pixels
    // inside that radius plus the margin can be lit; if none are, or none fall in 0..n-1, the span
    // is clear.
    if (s.clearFrom <= 1) {
        // Clear from radius r0 + clearFrom / invDr out.
        if (!within(s.r0 + s.clearFrom / s.invDr + margin, lo, hi) || hi < 0 || lo > n - 1) return false;
        // floor and ceil widen the lit range out to whole pixels.
        first = int(std::max(0.0, std::floor(lo)));
        last = int(std::min(double(n - 1), std::ceil(hi)));
    }
    // For the clear middle the radius is shrunk by the margin and the range narrowed with ceil and
    // floor, so only pixels surely inside it are skipped; a radius of zero or less skips nothing.
    if (s.clearBelow > 0 && within(s.r0 + s.clearBelow / s.invDr - margin, lo, hi) && hi > 0 && lo < n - 1) {
        // Clear within radius r0 + clearBelow / invDr.
        skipFirst = int(std::max(0.0, std::ceil(lo)));
        skipLast = int(std::min(double(n - 1), std::floor(hi)));
    }
    return true;
}

// Blends n shaded colours into d, one per pixel, weighted by k[i] or kc, by source-over or by the
// same interpolation paintColour uses for other blends.
void Painter::paintColors(float* d, int n, const float* colors, const float* k, float kc) const {
    for (int i = 0; i < n; ++i) {
        const Px c = Px::load(colors + i * 4);
        const float kk = k ? k[i] : kc;
        if (blend_ == Blend::sourceOver) {
            over(d + i * 4, c * Px::splat(kk));
        } else {
            (c * Px::splat(kk) + Px::load(d + i * 4) * Px::splat(1 - kk)).store(d + i * 4);
        }
    }
}

}  // namespace quelm::detail
