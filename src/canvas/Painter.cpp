/*
 * Turns clipped coverage into pixels. Shader gives each pixel its colour: a solid colour, a linear
 * or radial gradient read from a premultiplied lookup table, or a sampled image. Painter::span
 * blends one horizontal run of coverage into the target. It trims the run to the target and clip
 * bounds and folds the clip's edge and mask coverage into one per-pixel array. It then either
 * blends the solid colour directly or asks shadeRow for a row of colours. Per-thread scratch
 * vectors hold the coverage, the colours and the radial parameters, each in its own buffer.
 */
#include "canvas/Painter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quelm::detail {

// Returns a thread-local buffer of at least n floats, grown to twice the request to avoid
// regrowing. The pointer holds only until the next larger request on the same thread, which is why
// coverage, parameters and colours each keep a buffer of their own.
float* scratchCoverage(int n) {
    static thread_local std::vector<float> v;
    if (v.size() < std::size_t(n)) v.resize(std::size_t(n) * 2);
    return v.data();
}

static float* scratchParams(int n) {
    static thread_local std::vector<float> v;
    if (v.size() < std::size_t(n)) v.resize(std::size_t(n) * 2);
    return v.data();
}

float* scratchColors(int n) {
    static thread_local std::vector<float> v;
    // Sized in floats, four per pixel.
    if (v.size() < std::size_t(n) * 4) v.resize(std::size_t(n) * 8);
    return v.data();
}

namespace {

// Samples the gradient at kLutSize + 2 evenly spaced t in premultiplied colour, scaled by opacity.
// The last two entries are both t = 1, so lookup can read one entry past index kLutSize.
void buildLut(const Gradient& g, float opacity, std::array<float, (Shader::kLutSize + 2) * 4>& lut) {
    // With no stops, c stays zero and the whole table is transparent.
    const int count = std::max(0, g.count);
    PremulColor pc[Gradient::maxStops];
    for (int i = 0; i < count; ++i) pc[i] = premultiplied(g.colors[i]);
    // seg only moves forward because t grows with i, so each segment is found once across the
    // whole table.
    int seg = 0;
    for (int i = 0; i <= Shader::kLutSize + 1; ++i) {
        const double t = std::min(1.0, double(i) / Shader::kLutSize);
        PremulColor c{};
        // Before the first location and after the last, the end colours pad; a single stop fills
        // everything.
        if (count == 1 || (count > 1 && t <= g.locations[0])) {
            c = pc[0];
        } else if (count > 1 && t >= g.locations[count - 1]) {
            c = pc[count - 1];
        } else if (count > 1) {
            while (seg + 1 < count - 1 && t > g.locations[seg + 1]) ++seg;
            const double span = g.locations[seg + 1] - g.locations[seg];
            // A zero-width segment (two stops at one location) takes the upper colour, giving a
            // hard step.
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

inline void lookup(const float* lut, float t, float* out) {
    // NaN and out-of-range t pad to the ends.
    t = t > 0 ? (t < 1 ? t : 1) : 0;
    // t = 1 gives i = kLutSize and w = 0, which reads the padded entry after it.
    const float f = t * Shader::kLutSize;
    const int i = int(f);
    const float w = f - float(i);
    const float* a = lut + i * 4;
    for (int ch = 0; ch < 4; ++ch) out[ch] = a[ch] + (a[ch + 4] - a[ch]) * w;
}

}  // namespace

Shader Shader::solidColor(PremulColor c) {
    Shader s;
    s.kind = Kind::solid;
    s.solid = {c.r, c.g, c.b, c.a};
    return s;
}

Shader Shader::make(const Shading& shading, const Transform& pixelFromUser, double opacity) {
    // Non-finite opacity counts as 0; the value is clamped to 0..1 and folded into the colour or
    // the table.
    const float o = float(std::clamp(std::isfinite(opacity) ? opacity : 0.0, 0.0, 1.0));
    Shader s;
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
            const Transform userFromPixel = pixelFromUser.inverted();
            const Point a = shading.start(), b = shading.end();
            const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
            if (!(len2 > 1e-18) || !std::isfinite(len2)) {
                s.lx = s.ly = 0;
                s.l0 = 1;  // a zero-length axis pads to the last colour everywhere
                return s;
            }
            // t(u) = ((u - a) . d) / |d|^2 with u = userFromPixel(p).
            const Transform& m = userFromPixel;
            // Composes t with userFromPixel, so t = lx * px + ly * py + l0 in pixel space. With an
            // identity transform, start (0,0) and end (100,0): lx = 0.01, l0 = 0, and the pixel
            // centre 49.5 gives t = 0.495.
            s.lx = (m.a * dx + m.b * dy) / len2;
            s.ly = (m.c * dx + m.d * dy) / len2;
            s.l0 = ((m.tx - a.x) * dx + (m.ty - a.y) * dy) / len2;
            return s;
        }
        case Shading::Kind::radial: {
            s.kind = Kind::radial;
            buildLut(shading.gradient(), o, s.lut);
            s.m = pixelFromUser.inverted();
            s.cx = shading.start().x;
            s.cy = shading.start().y;
            // Negative radii count as 0.
            s.r0 = std::max(0.0, shading.startRadius());
            const double r1 = std::max(0.0, shading.endRadius());
            const double dr = r1 - s.r0;
            // When the radii match, shadeRow draws a step at r0: t = 0 inside, t = 1 on the circle
            // or beyond.
            s.degenerateRadial = !(std::abs(dr) > 1e-12) || !std::isfinite(dr);
            s.invDr = s.degenerateRadial ? 0 : 1 / dr;
            return s;
        }
    }
    return s;
}

Shader Shader::imageSampler(const PixelBuffer& source, const Transform& sourceFromPixel, float alpha,
                            bool clampToEdge) {
    Shader s;
    s.kind = Kind::image;
    s.image = &source;
    s.m = sourceFromPixel;
    s.imageAlpha = alpha;
    s.clampToEdge = clampToEdge;
    // imageCopy marks a pure integer translation with no edge clamping, so shadeRow can copy
    // source pixels instead of interpolating; whole rejects offsets too large to fit an int.
    const auto whole = [](double v) { return std::abs(v) < 1e8 && v == std::floor(v); };
    s.imageCopy = sourceFromPixel.a == 1 && sourceFromPixel.d == 1 && sourceFromPixel.b == 0 &&
                  sourceFromPixel.c == 0 && whole(sourceFromPixel.tx) && whole(sourceFromPixel.ty) && !clampToEdge;
    return s;
}

void Shader::shadeRow(int y, int x, int n, float* out) const {
    // Pixels are evaluated at their centres, x + 0.5 and y + 0.5.
    const double py = y + 0.5;
    switch (kind) {
        case Kind::solid:
            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < 4; ++ch) out[i * 4 + ch] = solid[ch];
            return;
        case Kind::linear: {
            // t is linear along the row, so adding lx per pixel to the first value replaces a
            // per-pixel transform.
            const float t0 = float(lx * (x + 0.5) + ly * py + l0);
            const float dt = float(lx);
            for (int i = 0; i < n; ++i) lookup(lut.data(), t0 + dt * float(i), out + i * 4);
            return;
        }
        case Kind::radial: {
            // Relative to the centre, in user space, stepping one pixel to the right.
            const float ux = float(m.a * (x + 0.5) + m.c * py + m.tx - cx);
            const float uy = float(m.b * (x + 0.5) + m.d * py + m.ty - cy);
            // Each pixel step to the right moves the user-space point by (m.a, m.b).
            const float sx = float(m.a), sy = float(m.b);
            const float r0f = float(r0), inv = float(invDr);
            float* ts = scratchParams(n);
            if (degenerateRadial) {
                for (int i = 0; i < n; ++i) {
                    const float px = ux + sx * float(i), pyy = uy + sy * float(i);
                    ts[i] = std::sqrt(px * px + pyy * pyy) >= r0f ? 1.f : 0.f;
                }
            } else {
                for (int i = 0; i < n; ++i) {
                    const float px = ux + sx * float(i), pyy = uy + sy * float(i);
                    // t = (distance - r0) / (r1 - r0): with r0 = 10 and r1 = 20, a point 15 from
                    // the centre gets 0.5.
                    ts[i] = (std::sqrt(px * px + pyy * pyy) - r0f) * inv;
                }
            }
            for (int i = 0; i < n; ++i) lookup(lut.data(), ts[i], out + i * 4);
            return;
        }
        case Kind::image: {
            const PixelBuffer& src = *image;
            const IntRect r = src.rect;
            if (imageCopy) {
                // imageCopy guarantees that tx and ty are whole numbers, so int() is exact; pixels
                // outside the source rect come out transparent.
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
            // Subtracting 0.5 puts source pixel centres on whole numbers, so the bilinear weights
            // below come from the fractional parts.
            const double sx0 = m.a * (x + 0.5) + m.c * py + m.tx - 0.5;
            const double sy0 = m.b * (x + 0.5) + m.d * py + m.ty - 0.5;
            for (int i = 0; i < n; ++i) {
                const double sx = sx0 + m.a * i, sy = sy0 + m.b * i;
                float* o = out + i * 4;
                // Far-off or NaN coordinates give transparent pixels and keep the int conversions
                // in range.
                if (!(std::abs(sx) < 1e9 && std::abs(sy) < 1e9)) {
                    o[0] = o[1] = o[2] = o[3] = 0;
                    continue;
                }
                const double fx0 = std::floor(sx), fy0 = std::floor(sy);
                const int ix = int(fx0), iy = int(fy0);
                const float fx = float(sx - fx0), fy = float(sy - fy0);
                const float w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
                const int xs[4] = {ix, ix + 1, ix, ix + 1};
                const int ys[4] = {iy, iy, iy + 1, iy + 1};
                float acc[4] = {0, 0, 0, 0};
                for (int k = 0; k < 4; ++k) {
                    int qx = xs[k], qy = ys[k];
                    // clampToEdge repeats the border pixels; otherwise neighbours outside the
                    // source add nothing, so the edge fades to clear.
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

Painter::Painter(Target& target, const Clip* clip, const Shader& shader, Blend blend, float coverageScale)
    : target_(target), clip_(clip), shader_(shader), blend_(blend), coverageScale_(coverageScale) {
    // Every span is trimmed to the target buffer and, when there is a clip, to the clip's bounds.
    bounds_ = target.buffer.rect;
    if (clip) bounds_ = bounds_.intersected(clip->bounds());
}

void Painter::span(int y, int x, int n, const float* cov, float c) {
    if (y < bounds_.y0 || y >= bounds_.y1) return;
    const int xs = std::max(x, bounds_.x0), xe = std::min(x + n, bounds_.x1);
    if (xs >= xe) return;
    // Advances the coverage pointer by as many pixels as were trimmed from the left.
    if (cov) cov += xs - x;
    x = xs;
    n = xe - xs;

    // Combine the span's coverage with the clip's.
    const float* k = nullptr;
    // kc is the coverage shared by the whole run: the span's constant c, times the painter's scale
    // and, with a clip, its coverage for row y.
    float kc = c * coverageScale_;
    bool needArray = cov != nullptr;
    if (clip_) {
        kc *= Clip::axisCoverage(clip_->y0, clip_->y1, y);
        // A per-pixel array is needed only for per-pixel span coverage, for a mask, or for a run
        // reaching past the clip's left or right edge, where partial coverage can fall.
        if (clip_->mask || x < clip_->x0 || xe > clip_->x1) needArray = true;
    }
    // Zero, negative or NaN coverage draws nothing.
    if (!(kc > 0)) return;
    if (needArray) {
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
            // Each edge loop walks in from its end only while it is still next to that clip edge,
            // so interior pixels are left untouched.
            for (int i = n - 1; i >= 0 && x + i + 1 > clip_->x1 - 1; --i)
                buf[i] *= Clip::axisCoverage(clip_->x0, clip_->x1, x + i);
            if (const Mask* mask = clip_->mask.get()) {
                const IntRect& mr = mask->rect;
                // A row outside the mask is fully masked, so nothing is drawn; columns outside it
                // get 0.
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

    float* d = target_.buffer.at(x, y);
    if (shader_.kind == Shader::Kind::solid) {
        const float* s = shader_.solid.data();
        // Without an array, the one coverage kc covers the whole run.
        if (!k) {
            const float sa = s[0 + 3] * kc;
            // An opaque colour at full coverage replaces the pixels outright.
            if (blend_ == Blend::sourceOver && sa >= 1 && kc >= 1) {
                for (int i = 0; i < n; ++i)
                    for (int ch = 0; ch < 4; ++ch) d[i * 4 + ch] = s[ch];
                return;
            }
            const float ss[4] = {s[0] * kc, s[1] * kc, s[2] * kc, s[3] * kc};
            // Source-over keeps 1 - source alpha of the destination: colour (0.5, 0, 0, 0.5) at kc
            // = 0.5 gives (0.25, 0, 0, 0.25) + 0.75 d. The other blend keeps 1 - kc, moving the
            // destination towards the source by the coverage alone.
            const float inv = blend_ == Blend::sourceOver ? 1 - sa : 1 - kc;
            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < 4; ++ch) d[i * 4 + ch] = ss[ch] + d[i * 4 + ch] * inv;
            return;
        }
        for (int i = 0; i < n; ++i) {
            const float kk = k[i];
            const float inv = blend_ == Blend::sourceOver ? 1 - s[3] * kk : 1 - kk;
            for (int ch = 0; ch < 4; ++ch) d[i * 4 + ch] = s[ch] * kk + d[i * 4 + ch] * inv;
        }
        return;
    }
    // Non-solid shaders first fill a row of premultiplied colours; the radial case uses
    // scratchParams, so neither this buffer nor the coverage array is overwritten.
    float* colors = scratchColors(n);
    shader_.shadeRow(y, x, n, colors);
    if (blend_ == Blend::sourceOver) {
        if (!k) {
            for (int i = 0; i < n; ++i) {
                const float* s = colors + i * 4;
                const float inv = 1 - s[3] * kc;
                for (int ch = 0; ch < 4; ++ch) d[i * 4 + ch] = s[ch] * kc + d[i * 4 + ch] * inv;
            }
        } else {
            for (int i = 0; i < n; ++i) {
                const float* s = colors + i * 4;
                const float inv = 1 - s[3] * k[i];
                for (int ch = 0; ch < 4; ++ch) d[i * 4 + ch] = s[ch] * k[i] + d[i * 4 + ch] * inv;
            }
        }
    } else {
        // The other blend interpolates between destination and shaded colour by coverage alone,
        // whatever the colour's alpha.
        for (int i = 0; i < n; ++i) {
            const float kk = k ? k[i] : kc;
            const float* s = colors + i * 4;
            for (int ch = 0; ch < 4; ++ch) d[i * 4 + ch] = s[ch] * kk + d[i * 4 + ch] * (1 - kk);
        }
    }
}

}  // namespace quelm::detail
