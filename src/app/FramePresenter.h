#pragma once

#include <QImage>

#include "canvas/Surface.h"
#include "host/FrameShade.h"

namespace quelm {

// The host's frame as the window shows it: composited over the window's black, clamped to 0..1
// and written as 8-bit sRGB in the window system's own pixel format, so that painting it is a copy.

// Sizes `image` for `frame` (a new image only when the size or format differs).
void prepareImage(const Surface& frame, QImage& image);
// Rows y0 .. y1 - 1 of the frame (`rows`: their first pixel) into `image`, prepared for it, with the
// full-frame `shade` (null: none) laid over them. Bands may be encoded at once on several threads.
void encodeRows(QImage& image, int y0, int y1, const float* rows, const FrameShade* shade);
// The whole frame: what is still recorded on it runs first, and each band is encoded as soon as it
// is drawn, while it is in cache. A `shade` of the frame's size (the vignette the host left out) is
// laid over each band as it is encoded.
void presentFrame(Surface& frame, QImage& image, const FrameShade* shade = nullptr);

}  // namespace quelm
