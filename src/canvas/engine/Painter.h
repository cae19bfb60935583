#pragma once

#include <array>

#include "canvas/engine/Rasterizer.h"
#include "canvas/engine/RenderTarget.h"
#include "canvas/Shading.h"
#include "canvas/engine/simd/Vectors.h"
#include "canvas/Transform.h"

namespace quelm::detail {

// What a span is painted with, resolved to pixel space and premultiplied by the draw's opacity.
struct Shader {
    static constexpr int kLutSize = 256;
    enum class Kind { solid, linear, radial, image } kind = Kind::solid;
    std::array<float, 4> solid{};
    // Gradient colours at t = i / kLutSize, premultiplied (one spare entry for interpolation).
    std::array<float, (kLutSize + 2) * 4> lut;  // left uninitialised for solid colours (it is 4 KB)
    bool opaqueLut = false;                     // every gradient colour has alpha 1
    // Gradient parameters whose colour is clear, every channel exactly 0 (nothing to lay over):
    // t < clearBelow and t >= clearFrom, as the table is read.
    float clearBelow = -1, clearFrom = 2;
    // Linear: t = lx * px + ly * py + l0 at the pixel centre (px + 0.5, py + 0.5).
    double lx = 0, ly = 0, l0 = 0;
    // Radial and image: the user-space point of a pixel centre is m.apply(centre).
    Transform m;
    double cx = 0, cy = 0, r0 = 0, invDr = 0;
    bool degenerateRadial = false;
    // Image: m maps pixel centres to source pixel coordinates (of the centres).
    const PixelBuffer* image = nullptr;
    bool clampToEdge = false;
    bool imageCopy = false;  // m is a whole-pixel translation: copy rows
    float imageAlpha = 1;

    bool valid = true;  // false when the shading's geometry or colours are not finite: draw nothing
    bool isOpaqueSolid() const { return kind == Kind::solid && solid[3] >= 1; }

    // pixelFromUser maps user coordinates to target pixels.
    static Shader make(const Shading& s, const Transform& pixelFromUser, double opacity);
    static Shader solidColor(PremulColor c);
    static Shader imageSampler(const PixelBuffer& source, const Transform& sourceFromPixel, float alpha,
                               bool clampToEdge);
    void shadeRow(int y, int x, int n, float* out) const;  // n premultiplied colours
    // Gradient parameter t (unclamped) for n pixels of a row; out has room for n rounded up to 4.
    void gradientT(int y, int x, int n, float* out) const;
    void shadeScaledRow(double sx0, double sy, int n, float* out) const;
    // An unrotated image row blended from its two source rows: sample(i) is output pixel i.
    struct ScaledRow {
        const float* row;
        float u0, du;
        int last;
        Px sample(int i) const {
            const float u = u0 + du * float(i);
            const int ix = u < float(last) ? int(u) : last;
            const float* p = row + std::size_t(ix) * 4;
            const Px a = Px::load(p), b = Px::load(p + 4);
            return a + (b - a) * Px::splat(u - float(ix));
        }
    };
    ScaledRow scaledRow(double sx0, double sy, int n) const;
    // True (with the first pixel's source position) for an image drawn without rotation or skew.
    bool isScaledImage(int x, int y, int n, double& sx0, double& sy0) const;
};

enum class Blend {
    sourceOver,  // d = s·k + d·(1 − s.a·k)
    replace,     // d = s·k + d·(1 − k)   (paint back a backdrop)
};

// Paints coverage spans into a target through its clip.
class Painter final : public SpanSink {
public:
    Painter(Target& target, const Clip* clip, const Shader& shader, Blend blend = Blend::sourceOver,
            float coverageScale = 1);
    void span(int y, int x, int n, const float* cov, float c) override;
    void prefetch(int y, int x) override;

private:
    void paintSolid(float* d, int n, const float* k, float kc) const;
    // n pixels of one premultiplied colour s (opaque: its alpha is 1) at coverage k (or kc).
    void paintColour(float* d, int n, Px s, bool opaque, const float* k, float kc) const;
    void paintGradient(int y, int x, int n, float* d, const float* k, float kc) const;
    // Pixels [first, last] of a radial gradient's row from (x, y) that can take a colour other than
    // clear, less [skipFirst, skipLast] within them that cannot; false when none can.
    bool radialLitRange(int y, int x, int n, int& first, int& last, int& skipFirst, int& skipLast) const;
    void paintColors(float* d, int n, const float* colors, const float* k, float kc) const;

    Target& target_;
    const Clip* clip_;
    const Shader& shader_;
    Blend blend_;
    float coverageScale_;
    IntRect bounds_;
    bool plainSolid_;  // a solid colour laid source-over, with no clip and no scale of coverage
};

// Thread-local scratch arrays.
float* scratchCoverage(int n);
float* scratchColors(int n);

}  // namespace quelm::detail
