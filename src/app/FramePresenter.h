#pragma once

#include <QImage>

#include "canvas/Surface.h"

namespace quelm {

// The host's frame as the window shows it: composited over the window's black, clamped to 0..1
// and written as 8-bit sRGB in the window system's own pixel format, so that painting it is a copy.
// `image` is resized to the frame when needed. What is still recorded on the frame runs first, and
// each band is encoded as soon as it is drawn, while it is in cache. A `shade` of the frame's size
// (the vignette the host left out) is laid over each band as it is encoded.
void presentFrame(Surface& frame, QImage& image, const Surface* shade = nullptr);

}  // namespace quelm
