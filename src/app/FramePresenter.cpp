#include "app/FramePresenter.h"

#include <algorithm>
#include <cstdint>

#include "canvas/ThreadPool.h"

namespace quelm {

namespace {

inline std::uint32_t channel(float premultiplied) {
    // Premultiplied colour over opaque black is the premultiplied colour itself.
    return static_cast<std::uint32_t>(std::clamp(premultiplied, 0.0f, 1.0f) * 255.0f + 0.5f);
}

}  // namespace

void presentFrame(const Surface& frame, QImage& image) {
    const int w = frame.width(), h = frame.height();
    if (image.width() != w || image.height() != h || image.format() != QImage::Format_RGB32) {
        image = QImage(w, h, QImage::Format_RGB32);
    }
    image.setDevicePixelRatio(frame.scale());
    const float* src = frame.pixels();
    uchar* dst = image.bits();
    const qsizetype stride = image.bytesPerLine();
    frame.pool().parallelFor(
        h,
        [&](int r0, int r1) {
            for (int y = r0; y < r1; ++y) {
                const float* p = src + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * 4;
                auto* out = reinterpret_cast<std::uint32_t*>(dst + y * stride);
                for (int x = 0; x < w; ++x, p += 4) {
                    out[x] = 0xff000000u | channel(p[0]) << 16 | channel(p[1]) << 8 | channel(p[2]);
                }
            }
        },
        16);
}

}  // namespace quelm
