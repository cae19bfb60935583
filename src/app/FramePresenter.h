#pragma once

#include <QImage>

#include "canvas/Surface.h"
#include "host/ContentView.h"
#include "host/FrameShade.h"

namespace quelm {

// The host's frame as the window shows it: composited over the window's black, clamped to 0..1
// and written as 8-bit sRGB in the window system's own pixel format, so that painting it is a copy.

// The whole frame: what is still recorded on it runs first, and each band is encoded as soon as it
// is drawn, while it is in cache. A `shade` of the frame's size (the vignette the host left out) is
// laid over each band as it is encoded. `image` is resized to the frame when needed.
void presentFrame(Surface& frame, QImage& image, const FrameShade* shade = nullptr);

// Renders the host's frame into `frame` and presents it in `image`: where the scene's last pass is
// the frame's last, the encode rides on it band by band; otherwise the finished frame is encoded.
void renderAndPresent(ContentView& host, Surface& frame, QImage& image);

}  // namespace quelm
