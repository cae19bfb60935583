#include "app/FramePresenter.h"

#include <algorithm>
#include <cstdint>


namespace quelm {

namespace {

inline std::uint32_t channel(float premultiplied) {
    // Premultiplied colour over opaque black is the premultiplied colour itself.
    return static_cast<std::uint32_t>(std::clamp(premultiplied, 0.0f, 1.0f) * 255.0f + 0.5f);
}

}  // namespace

void presentFrame(Surface& frame, QImage& image) {
    const int w = frame.width(), h = frame.height();
    if (image.width() != w || image.height() != h || image.format() != QImage::Format_RGB32) {
        image = QImage(w, h, QImage::Format_RGB32);
    }
    image.setDevicePixelRatio(frame.scale());
    uchar* dst = image.bits();
    const qsizetype stride = image.bytesPerLine();
    frame.finishInBands([&](int y0, int y1, float* rows) {
        const float* p = rows;
        for (int y = y0; y < y1; ++y) {
            auto* out = reinterpret_cast<std::uint32_t*>(dst + y * stride);
            for (int x = 0; x < w; ++x, p += 4) {
                out[x] = 0xff000000u | channel(p[0]) << 16 | channel(p[1]) << 8 | channel(p[2]);
            }
        }
    });
}

}  // namespace quelm
