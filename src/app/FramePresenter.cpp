#include "app/FramePresenter.h"

#include <algorithm>
#include <cstdint>

namespace quelm {

void presentFrame(Surface& frame, QImage& image, const Surface* shade) {
    const int w = frame.width(), h = frame.height();
    if (image.width() != w || image.height() != h || image.format() != QImage::Format_RGB32) {
        image = QImage(w, h, QImage::Format_RGB32);
    }
    image.setDevicePixelRatio(frame.scale());
    uchar* dst = image.bits();
    const qsizetype stride = image.bytesPerLine();
    if (shade && (shade->width() != w || shade->height() != h)) shade = nullptr;
    const float* over = shade ? shade->pixels() : nullptr;
    frame.finishInBands([&](int y0, int y1, float* rows) {
        for (int y = y0; y < y1; ++y) {
            const float* row = rows + std::size_t(y - y0) * std::size_t(w) * 4;
            auto* out = reinterpret_cast<std::uint32_t*>(dst + y * stride);
            if (over) {
                encodeOverBlackRgb32(row, over + std::size_t(y) * std::size_t(w) * 4, std::size_t(w), out);
            } else {
                encodeOverBlackRgb32(row, std::size_t(w), out);
            }
        }
    });
}

}  // namespace quelm
