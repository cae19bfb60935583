#pragma once

#include "canvas/RenderTarget.h"

namespace quelm {
class ThreadPool;
}

namespace quelm::detail {

// How a Gaussian of standard deviation `sigma` pixels is done at a cost that does not grow with
// sigma: halve the resolution `levels` times, blur there with `levelSigma`, and upsample
// bilinearly when compositing. The sampling itself blurs a little (box down, tent up); levelSigma
// takes that out so the total matches sigma.
struct BlurPlan {
    int levels = 0;
    double levelSigma = 0;
};
BlurPlan planBlur(double sigma);
// The same when the content is rendered straight at the lower resolution (area sampling).
double levelSigmaForDirectRendering(double sigma, int levels);

// Halves the resolution: each pixel becomes the mean of the (up to four) pixels it covers.
void downsample2x(const PixelBuffer& src, PixelBuffer& dst, ThreadPool& pool);

// Blurs `buf` in place (separable Gaussian); the result covers buf.rect grown by 3 sigma, cut to
// `limit`. Outside the buffer counts as clear, or as its nearest edge pixel with clampToEdge.
void gaussianBlur(PixelBuffer& buf, double sigma, IntRect limit, bool clampToEdge, ThreadPool& pool);

}  // namespace quelm::detail
