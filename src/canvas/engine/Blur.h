#pragma once

#include <utility>
#include <vector>

#include "canvas/engine/RenderTarget.h"

namespace quelm {
class ThreadPool;
}

namespace quelm::detail {

// How a Gaussian of standard deviation `sigma` pixels is done at a cost that does not grow with
// sigma: the content is rendered `renderLevels` halvings down (area sampling), halved further with
// a tent filter to `levels`, blurred there, and doubled back one level at a time when composited. Rendering a
// level finer than the blur and halving with the tent keeps a small shape's centre within half a
// fine pixel, a sixteenth of the blur or less (area sampling at the blur's own level would snap it
// to the coarse pixel's centre), so soft moving glows glide; a second finer level changed no
// picture by more than an 8-bit step and cost a quarter of a frame in the heaviest scenes.
struct BlurPlan {
    int levels = 0;
    int renderLevels = 0;
};
BlurPlan planBlur(double sigma);
// The Gaussian left to apply at `toLevels` once the sampling (render at `fromLevels`, tent halvings
// to `toLevels`, bilinear doublings back up) has blurred by its own share.
double remainingSigma(double sigma, int fromLevels, int toLevels);

// Halves the resolution with the separable [1 3 3 1] / 8 tent, which keeps every centroid.
// Outside the buffer counts as clear, or as its nearest edge pixel with clampToEdge.
void downsample2x(const PixelBuffer& src, PixelBuffer& dst, bool clampToEdge, ThreadPool& pool);
// The rectangle downsample2x gives for a source over `source`.
IntRect halvedRect(IntRect source, bool clampToEdge);
// Rows [y0, y1) of a downsample2x into `dst`, already allocated over halvedRect (one band of it:
// output row y reads source rows 2y - 1 .. 2y + 2).
void downsampleRows(const PixelBuffer& src, PixelBuffer& dst, bool clampToEdge, int y0, int y1);
// The rows [y0, y1) of a downsample2x (clear beyond the edges) of a source over `source` that read
// only its rows within `rows`, or none outside it: what one band of the source can halve alone.
std::pair<int, int> halvedRowsWithin(IntRect source, IntRect rows);

// Doubles the resolution with the bilinear tent (3/4 and 1/4 of the two nearest pixels); outside
// the buffer counts as clear. Repeated doublings keep a large blur free of the creases one big
// bilinear step leaves along the coarse pixel lines; layers come back up in one pass
// (compositeUpsampled) that must give what repeated doublings give.
void upsample2x(const PixelBuffer& src, PixelBuffer& dst, ThreadPool& pool);

// The weights gaussianBlur applies, taps -radius .. radius (radius = ceil(3 sigma), at least 1),
// normalised to sum to one.
std::vector<float> gaussianKernel(double sigma, int& radius);

// Blurs `buf` in place (separable Gaussian); the result covers buf.rect grown by 3 sigma, cut to
// `limit`. Outside the buffer counts as clear, or as its nearest edge pixel with clampToEdge.
void gaussianBlur(PixelBuffer& buf, double sigma, IntRect limit, bool clampToEdge, ThreadPool& pool);

}  // namespace quelm::detail
