#include "app/FramePresenter.h"

#include <cstdint>

namespace quelm {

namespace {

// Sizes `image` for `frame` (a new image only when the size or format differs).
void prepareImage(const Surface& frame, QImage& image) {
    const int w = frame.width(), h = frame.height();
    if (image.width() != w || image.height() != h || image.format() != QImage::Format_RGB32) {
        image = QImage(w, h, QImage::Format_RGB32);
    }
    image.setDevicePixelRatio(frame.scale());
    image.bits();  // detached here, not on the pool's threads
}

// Rows y0 .. y1 - 1 of the frame (`rows`: their first pixel) into `image`, prepared for it. Bands
// may be encoded at once on several threads.
void encodeRows(QImage& image, int y0, int y1, const float* rows, const FrameShade* shade) {
    const std::size_t w = std::size_t(image.width());
    uchar* dst = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int y = y0; y < y1; ++y)
        encodeFrameRow(rows + std::size_t(y - y0) * w * 4, y, w, shade,
                       reinterpret_cast<std::uint32_t*>(dst + y * stride));
}

}  // namespace

void presentFrame(Surface& frame, QImage& image, const FrameShade* shade) {
    prepareImage(frame, image);
    if (shade && (shade->surface->width() != frame.width() || shade->surface->height() != frame.height()))
        shade = nullptr;
    frame.finishInBands([&](int y0, int y1, float* rows) { encodeRows(image, y0, y1, rows, shade); });
}

void renderAndPresent(ContentView& host, Surface& frame, QImage& image) {
    prepareImage(frame, image);
    host.render(frame, [&image](int y0, int y1, const float* rows, const FrameShade* shade) {
        encodeRows(image, y0, y1, rows, shade);
    });
    if (!host.frameEncoded()) presentFrame(frame, image, host.vignetteToEncode());
}

}  // namespace quelm
